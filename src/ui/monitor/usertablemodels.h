#pragma once
// The user table of each emulated protocol: its columns and cell texts.
#include "ui/monitor/protooutputmodel.h"

class ArpTableModel : public ProtoOutputModel
{
    Q_OBJECT
public:
    using ProtoOutputModel::ProtoOutputModel;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;

protected:
    QVariant cell(const PktUser& user, int column, int role) const override;
    QString headerText(int section) const override;
};

class PingTableModel : public ProtoOutputModel
{
    Q_OBJECT
public:
    using ProtoOutputModel::ProtoOutputModel;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;

protected:
    QVariant cell(const PktUser& user, int column, int role) const override;
    QString headerText(int section) const override;
};

class UdpTableModel : public ProtoOutputModel
{
    Q_OBJECT
public:
    using ProtoOutputModel::ProtoOutputModel;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    int stateColumn() const override { return 3; }

protected:
    QVariant cell(const PktUser& user, int column, int role) const override;
    QString headerText(int section) const override;
};

class IgmpTableModel : public ProtoOutputModel
{
    Q_OBJECT
public:
    using ProtoOutputModel::ProtoOutputModel;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;

protected:
    QVariant cell(const PktUser& user, int column, int role) const override;
    QString headerText(int section) const override;
};

class DhcpTableModel : public ProtoOutputModel
{
    Q_OBJECT
public:
    using ProtoOutputModel::ProtoOutputModel;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;

    // The operator's release and start-over of the user at a position of the
    // packer's list (userPosition of the row); false when unbound, without such a
    // user, or refused by the packer.
    bool userLeave(int position);
    bool userReon(int position);
    // The address the user holds from its server, or 0: none before the ACK, after a
    // failure or once it was released.
    static uint32_t leasedAddress(const PktUser& user);
    // "1天1时1分": the parts that are not 0; seconds are dropped.
    static QString timespan(unsigned int seconds);

protected:
    QVariant cell(const PktUser& user, int column, int role) const override;
    QString headerText(int section) const override;
};

class PppoeTableModel : public ProtoOutputModel
{
    Q_OBJECT
public:
    using ProtoOutputModel::ProtoOutputModel;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;

    static QString strCode(unsigned char code);
    static QString strPAPCode(unsigned char code);

protected:
    QVariant cell(const PktUser& user, int column, int role) const override;
    QString headerText(int section) const override;
};
