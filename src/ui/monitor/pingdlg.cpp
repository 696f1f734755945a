#include "ui/monitor/pingdlg.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cstdlib>

#include "engine/projectset.h"
#include "engine/protoabstract.h"
#include "protocols/icmpset.h"
#include "records/ipv4set.h"
#include "records/textutil.h"
#include "ui/kit/quiwidget.h"
#include "ui/monitor/protogenerator.h"
#include "ui/monitor/usertablemodels.h"

namespace {

QLabel* rightLabel(const QString& text)
{
    auto* label = new QLabel(text);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

int intOf(const QLineEdit* edit)
{
    bool ok = false;
    const int v = edit->text().toInt(&ok);
    return ok ? v : 0;
}

}  // namespace

PingDlg::PingDlg(QWidget* parent)
    : QDialog(parent), model_(new PingTableModel(this)), monitor_(new ProtoGenerator(7))
{
    setMinimumSize(890, 600);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowMinimizeButtonHint
                   | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral("PING"));

    auto* settings = new QGroupBox(QStringLiteral("设置"));
    auto* grid = new QGridLayout(settings);
    grid->setSpacing(5);
    dstEdit_ = new QLineEdit;
    dstEdit_->setObjectName(QStringLiteral("dstEdit"));
    dstEdit_->setPlaceholderText(QStringLiteral("0.0.0.0"));
    modeCombo_ = new QComboBox;
    modeCombo_->setObjectName(QStringLiteral("modeCombo"));
    modeCombo_->addItems({QStringLiteral("固定"), QStringLiteral("递增"), QStringLiteral("递减")});
    stepEdit_ = new QLineEdit;
    stepEdit_->setObjectName(QStringLiteral("stepEdit"));
    countEdit_ = new QLineEdit;
    countEdit_->setObjectName(QStringLiteral("countEdit"));
    lengthEdit_ = new QLineEdit;
    lengthEdit_->setObjectName(QStringLiteral("lengthEdit"));
    lengthEdit_->setValidator(new QIntValidator(0, 1024, lengthEdit_));
    mtuEdit_ = new QLineEdit;
    mtuEdit_->setObjectName(QStringLiteral("mtuEdit"));
    mtuEdit_->setValidator(new QIntValidator(512, 1500, mtuEdit_));
    timeoutEdit_ = new QLineEdit;
    timeoutEdit_->setObjectName(QStringLiteral("timeoutEdit"));
    sendCountEdit_ = new QLineEdit;
    sendCountEdit_->setObjectName(QStringLiteral("sendCountEdit"));
    loopCheck_ = new QCheckBox(QStringLiteral("循环发送"));
    loopCheck_->setObjectName(QStringLiteral("loopCheck"));

    grid->addWidget(new QLabel(QStringLiteral("目的IP:")), 0, 0);
    grid->addWidget(dstEdit_, 0, 1);
    grid->addWidget(modeCombo_, 0, 2);
    grid->addWidget(rightLabel(QStringLiteral("步进数:")), 0, 3);
    grid->addWidget(stepEdit_, 0, 4);
    grid->addWidget(rightLabel(QStringLiteral("用户数:")), 0, 5);
    grid->addWidget(countEdit_, 0, 6);
    grid->addWidget(new QLabel(QStringLiteral("报文长度:")), 1, 0);
    grid->addWidget(lengthEdit_, 1, 1);
    grid->addWidget(rightLabel(QStringLiteral("MTU:")), 1, 3);
    grid->addWidget(mtuEdit_, 1, 4);
    grid->addWidget(new QLabel(QStringLiteral("超时时间:")), 1, 5);
    grid->addWidget(timeoutEdit_, 1, 6);
    grid->addWidget(new QLabel(QStringLiteral("发送次数:")), 2, 0);
    grid->addWidget(sendCountEdit_, 2, 1);
    grid->addWidget(loopCheck_, 2, 2);
    stepEdit_->setEnabled(false);
    countEdit_->setEnabled(false);

    startButton_ = new QPushButton(QStringLiteral("发送"));
    stopButton_ = new QPushButton(QStringLiteral("停止"));
    exitButton_ = new QPushButton(QStringLiteral("退出"));
    // Enter in an edit must not press a button.
    for (QPushButton* b : {startButton_, stopButton_, exitButton_}) {
        b->setAutoDefault(false);
        b->setDefault(false);
    }
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(60, 0, 60, 0);
    buttons->setSpacing(60);
    buttons->addWidget(startButton_);
    buttons->addWidget(stopButton_);
    buttons->addWidget(exitButton_);

    auto* results = new QGroupBox(QStringLiteral("结果"));
    auto* resultsLayout = new QVBoxLayout(results);
    resultsLayout->addWidget(monitor_);
    monitor_->InitModel(*model_);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(settings, 3);
    layout->addLayout(buttons, 1);
    layout->addWidget(results, 6);

    connect(modeCombo_, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this](int i) {
        stepEdit_->setEnabled(i != 0);
        countEdit_->setEnabled(i != 0);
    });
    connect(loopCheck_, &QCheckBox::clicked, sendCountEdit_, &QWidget::setDisabled);
    connect(startButton_, &QPushButton::clicked, this, &PingDlg::onStart);
    connect(stopButton_, &QPushButton::clicked, this, &PingDlg::onStop);
    connect(exitButton_, &QPushButton::clicked, this, &PingDlg::onExit);
    stopButton_->setEnabled(false);
}

PingDlg::~PingDlg()
{
    stopRun();
    // The table goes before the page that shows it: its reads end while it is whole.
    model_->stopReading();
}

bool PingDlg::setProject(std::shared_ptr<ProjectSet> project)
{
    auto* ip = project ? dynamic_cast<tIPv4Set*>(project->getLayer(PROTO_IPV4)) : nullptr;
    auto* icmp = project ? dynamic_cast<tICMPSet*>(project->getLayer(PROTO_ICMP)) : nullptr;
    if (!ip || !icmp)
        return false;
    const tDevSet& dev = project->getDev();
    dstEdit_->setText(QString::fromStdString(ip->dst.text()));
    modeCombo_->setCurrentIndex(ip->dst.step == 0 ? 0 : ip->dst.step > 0 ? 1 : 2);
    stepEdit_->setText(QString::number(std::abs(ip->dst.step)));
    countEdit_->setText(QString::number(ip->dst.count));
    lengthEdit_->setText(QString::number(icmp->data_len));
    mtuEdit_->setText(QString::number(icmp->max_data_len));
    sendCountEdit_->setText(QString::number(dev.max_time));
    timeoutEdit_->setText(QString::number(dev.timeout));
    project_ = std::move(project);
    startButton_->setEnabled(true);
    stopButton_->setEnabled(false);
    return true;
}

int PingDlg::ShowDlg(std::shared_ptr<ProjectSet> project)
{
    if (!setProject(std::move(project)))
        return 0;
    const int result = exec();
    stopRun();
    return result;
}

bool PingDlg::isRunning() const
{
    return running_ && running_->IsStart();
}

void PingDlg::refuse(const QString& why)
{
    lastError_ = why;
    QUIWidget::showMessageBoxError(why);
}

void PingDlg::onStart(bool)
{
    if (!project_) {
        refuse(QStringLiteral("没有关联配置，无法启动!"));
        return;
    }
    auto* ip = dynamic_cast<tIPv4Set*>(project_->getLayer(PROTO_IPV4));
    auto* icmp = dynamic_cast<tICMPSet*>(project_->getLayer(PROTO_ICMP));
    if (!ip || !icmp)
        return;

    // Everything is checked before the project changes: a refused start leaves it
    // and the dialog as they were.
    const QString dst = dstEdit_->text();
    const QByteArray dstUtf8 = dst.toUtf8();
    uint32_t hostOrder = 0;
    if (dst != dst.trimmed() || !records::parseDottedStrict(dstUtf8.constData(), hostOrder)) {
        refuse(QStringLiteral("目的IP地址无效: \"%1\"").arg(dst));
        return;
    }
    const int mode = modeCombo_->currentIndex();
    const int step = intOf(stepEdit_) * (mode == 0 ? 0 : mode == 1 ? 1 : -1);
    const int count = intOf(countEdit_);
    if (step != 0 && count < 1) {
        refuse(QStringLiteral("用户数至少为1: \"%1\"").arg(countEdit_->text()));
        return;
    }
    if (!lengthEdit_->hasAcceptableInput() || !mtuEdit_->hasAcceptableInput()) {
        refuse(QStringLiteral("报文长度应为0-1024, MTU应为512-1500"));
        return;
    }
    tDevSet dev = project_->getDev();
    dev.max_time = intOf(sendCountEdit_);
    if (loopCheck_->isChecked()) {
        dev.usloop = 3;
        dev.max_time = 999;
    }
    dev.timeout = intOf(timeoutEdit_);
    dev.user_count = step != 0 ? count : 1;
    dev.couser_count = 5;
    std::string error;
    if (!ProjectSet::checkDev(dev, error)) {
        refuse(QStringLiteral("策略超出范围: %1").arg(QString::fromStdString(error)));
        return;
    }

    stopRun();
    ip->dst.setText(dstUtf8.constData());
    ip->dst.step = step;
    ip->dst.count = step != 0 ? count : 1;
    icmp->data_len = intOf(lengthEdit_);
    icmp->max_data_len = intOf(mtuEdit_);
    project_->setDev(dev);
    project_->computeCalculateFields();
    std::shared_ptr<ProtoAbstract> packer = project_->allocPacker();
    if (!packer || packer->getUserCount() == 0) {
        monitor_->Bind(nullptr);
        refuse(QStringLiteral("无法建立PING仿真用户"));
        return;
    }
    // A port that is gone or cannot capture would only let every ping time out.
    if (!project_->portReady()) {
        monitor_->Bind(nullptr);
        refuse(QStringLiteral("端口无法使用: %1").arg(QString::fromStdString(packer->portError())));
        return;
    }
    lastError_.clear();
    running_ = packer;
    static_cast<UserAbstract*>(monitor_)->Bind(packer);
    packer->setUser(monitor_);
    packer->Start();
    startButton_->setEnabled(false);
    stopButton_->setEnabled(true);
    exitButton_->setEnabled(false);
}

void PingDlg::stopRun()
{
    if (!running_)
        return;
    running_->Stop();
    running_->dropObserver(monitor_);
}

void PingDlg::onStop(bool)
{
    if (!project_ || !running_)
        return;
    stopRun();
    startButton_->setEnabled(true);
    stopButton_->setEnabled(false);
    exitButton_->setEnabled(true);
}

void PingDlg::onExit(bool)
{
    onStop();
    accept();
}

void PingDlg::done(int result)
{
    stopRun();
    QDialog::done(result);
}

void PingDlg::closeEvent(QCloseEvent* event)
{
    if (isRunning())
        event->ignore();
    else
        event->accept();
}
