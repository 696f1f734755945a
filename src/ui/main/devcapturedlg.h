#pragma once
// The base of every page of the main window's page stack: the window hands a page
// the port of the selected tree node (setUser) and asks it to show it (showUser);
// a page talks back through three signals.

#include <QString>
#include <QWidget>
#include <memory>

class NetUser;
class QAbstractItemModel;

class DevCaptureDlg : public QWidget {
    Q_OBJECT
public:
    explicit DevCaptureDlg(const QString& title, QWidget* parent = nullptr);
    ~DevCaptureDlg() override;

    // Shares the port (replacing the previous one); nothing is refreshed.
    virtual void setUser(std::shared_ptr<NetUser>& user);
    // Refreshes the page for its port. The base has nothing to show.
    virtual void showUser();
    virtual QString hmiName() const;

    // The logo, made transparent where it is pure white, as the page's whole layout.
    void showLogo();

    const std::shared_ptr<NetUser>& portUser() const { return m_user; }

signals:
    void usrChanged(int index);
    void statusChanged(int index, int status);
    // A null model hides the packet-analysis and log docks.
    void showTree(QAbstractItemModel* model);

protected:
    std::shared_ptr<NetUser> m_user;

private:
    QString m_title;
};
