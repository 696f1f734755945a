#include "ui/main/registertype.h"

#include <QCoreApplication>
#include <QObject>
#include <QThread>
#include <QVariant>
#include <gtest/gtest.h>

#include <atomic>

class RecordSender : public QObject {
    Q_OBJECT
signals:
    void sent(tIPv4Set record);
    void sentDev(tDevSet dev);
};

class RecordReceiver : public QObject {
    Q_OBJECT
public slots:
    void take(tIPv4Set record)
    {
        got = record;
        optionData = got.options.empty() ? nullptr : got.options.front().data;
        thread = QThread::currentThread();
        done = true;
    }

public:
    tIPv4Set got;
    const unsigned char* optionData = nullptr;
    QThread* thread = nullptr;
    std::atomic<bool> done{false};
};

namespace {

TEST(RegisterType, NamesAndVariantCopies)
{
    registerType();
    registerType();  // a second call changes nothing
    const char* const names[] = {"tProtoSet", "tPacketSet", "tDevSet", "tPortSet", "tHostSet",
                                 "tEthernetSet", "tIPv4Set", "tDataSet", "tMagicOpt",
                                 "tICMPSet", "tUdpSet", "tDHCPSet", "tARPSet",
                                 "tPPPoESet", "tIGMPSet", "tProjectSet"};
    for (const char* n : names) {
        int id = QMetaType::type(n);
        EXPECT_NE(id, QMetaType::UnknownType) << n;
        EXPECT_TRUE(QMetaType::typeFlags(id) & QMetaType::NeedsConstruction) << n;
        EXPECT_TRUE(QMetaType::typeFlags(id) & QMetaType::NeedsDestruction) << n;
    }

    tDevSet dev;
    dev.user_count = 40;
    dev.setName("边缘设备");
    QVariant v = QVariant::fromValue(dev);
    EXPECT_STREQ(v.typeName(), "tDevSet");
    ASSERT_TRUE(v.canConvert<tDevSet>());
    EXPECT_TRUE(v.value<tDevSet>() == dev);

    tEthernetSet eth;
    eth.setVlan(1);
    eth.vlan[0].id = tIntGroup(77);
    QVariant ve = QVariant::fromValue(eth);
    EXPECT_STREQ(ve.typeName(), "tEthernetSet");
    EXPECT_TRUE(ve.value<tEthernetSet>() == eth);

    tPortSet port(tHostSet("192.0.2.1", "u", "p", 1), 2, "veth0", "veth0");
    EXPECT_TRUE(QVariant::fromValue(port).value<tPortSet>() == port);
    EXPECT_TRUE(QVariant::fromValue(tProtoSet(11)).value<tProtoSet>() == tProtoSet(11));
}

TEST(RegisterType, QueuedSignalCarriesADeepCopy)
{
    registerType();
    QThread worker;
    RecordReceiver receiver;
    receiver.moveToThread(&worker);
    worker.start();
    RecordSender sender;
    QObject::connect(&sender, &RecordSender::sent, &receiver, &RecordReceiver::take,
                     Qt::QueuedConnection);

    tIPv4Set ip;
    ip.ttl = tIntGroup(9);
    ip.options.emplace_back(136, "0010", true);
    ip.options.emplace_back(148, "0000", true);
    emit sender.sent(ip);
    // Change the sender's record at once: the queued copy must not see it.
    ip.options.front().data[0] = 0xFF;
    ip.options.pop_back();
    ip.ttl = tIntGroup(1);

    for (int i = 0; i < 500 && !receiver.done; ++i) QThread::msleep(10);
    worker.quit();
    worker.wait();
    ASSERT_TRUE(receiver.done);
    EXPECT_EQ(receiver.thread, &worker);
    ASSERT_EQ(receiver.got.options.size(), 2u);
    EXPECT_EQ(receiver.got.options[0].data[0], 0x00);
    EXPECT_EQ(receiver.got.options[0].data[1], 0x10);
    EXPECT_EQ(receiver.got.options[1].code, 148);
    EXPECT_EQ(receiver.got.ttl.value, 9u);
    EXPECT_NE(receiver.optionData, ip.options.front().data);
}

}  // namespace

#include "registertype_test.moc"
