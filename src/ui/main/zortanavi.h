#pragma once
// The device tree of the main window's left dock: hosts, the local host's board,
// its capture ports and three function pages under every port.

#include <QCoreApplication>
#include <memory>

#include "records/devset.h"
#include "ui/kit/navmodel.h"
#include "ui/kit/treenode.h"

class NetUser;

class ZortaNode : public TreeNode {
    Q_DECLARE_TR_FUNCTIONS(ZortaNode)
public:
    // Host (index -1) or board (index 0) node.
    ZortaNode(const tHostSet& host, int index, TreeNode* parent);
    // Port (index -1) or function (index 0 emulator, 1 results, 2 capture) node.
    ZortaNode(std::shared_ptr<NetUser>& user, int index, TreeNode* parent);

    QString label(int column) override;

    int fcIndex() const { return m_fcIndex; }
    int boardIndex() const { return m_board; }
    const tHostSet& HostSet() const { return m_host; }
    std::shared_ptr<NetUser> NUser() const { return m_user; }
    // The port record of the node's port; null on host and board nodes.
    const tPortSet* PortSet() const;

private:
    tHostSet m_host;
    int m_board = -1;
    std::shared_ptr<NetUser> m_user;
    int m_fcIndex = -1;
};

class ZortaNavi : public NavModel {
    Q_OBJECT
public:
    explicit ZortaNavi(QObject* parent = nullptr);

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    // The tree is built by the main window's refresh, never from data.
    void updateData(void*) override {}

    // The local host the refresh builds. Its password is fixed: ports are
    // registered by the whole host record, so a refresh finds the same ones.
    static tHostSet localHost();
    // Clears the tree, enumerates the ports again and builds the local host with
    // its board and one port node (and its three function nodes) per attached port.
    void rebuild();
    // A host added by hand: a root without board or ports.
    void addHost(const tHostSet& host);

    static ZortaNode* nodeAt(const QModelIndex& index);
};
