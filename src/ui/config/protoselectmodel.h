#pragma once
// The emulated protocols as a two-level tree (group, protocol) with a check box per
// protocol in column 1. Mode 0 picks one protocol (the wizard); mode 1 is the
// read-only overview in which every listed protocol shows checked.

#include <QString>

#include "ui/kit/navmodel.h"

class ProtoSelectModel : public NavModel {
    Q_OBJECT
public:
    enum Group { Multicast = 0, Access = 1, Others = 2 };

    class ProtoNode : public TreeNode {
    public:
        ProtoNode(const QString& name, unsigned short proto, ProtoSelectModel* model,
                  TreeNode* parent);
        QString label(int column) override;
        bool isChecked() const;
        unsigned short proto() const { return m_proto; }

    private:
        QString m_name;
        unsigned short m_proto;  // 0 for a group row
        ProtoSelectModel* m_model;
    };

    explicit ProtoSelectModel(QObject* parent = nullptr);

    // A group's flag takes effect at the next rebuild.
    void setChecked(int group, bool on);
    bool isChecked(int group) const;
    void setProto(unsigned short proto);
    unsigned short proto() const { return m_proto; }
    void setMode(int mode);
    int mode() const { return m_mode; }

    // The first checked protocol of the shown groups, in tree order; 0 for none.
    unsigned short checkedProto() const;

    void updateData(void* data) override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

private:
    static ProtoNode* protoNode(const QModelIndex& index);
    QModelIndex checkIndexOf(unsigned short proto) const;

    bool m_groups[3] = {false, false, false};
    unsigned short m_proto = 0;
    int m_mode = 0;
};
