#include "ui/config/pppoepage.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "records/textutil.h"
#include "ui/config/autofield.h"
#include "ui/config/bytesedit.h"
#include "ui/config/codecombo.h"
#include "ui/config/layerpages.h"
#include "ui/config/numberedit.h"
#include "ui/config/optionnames.h"
#include "ui/config/recordvariant.h"
#include "ui/config/tablebox.h"
#include "ui/kit/separationline.h"
#include "ui/kit/tablewidget.h"

namespace {

constexpr int kTextBytes = int(tPPPoESet::kTextSize) - 1;

const QList<unsigned short> kSingleTags = {tPPPoESet::TAG_SERVICE_NAME, tPPPoESet::TAG_HOST_UNIQ,
                                           tPPPoESet::TAG_AC_COOKIE, tPPPoESet::TAG_RELAY_SESSION_ID};

QString fieldText(const char* field)
{
    return QString::fromUtf8(field, int(records::boundedLength(field, tPPPoESet::kTextSize)));
}

}  // namespace

PppoeSet::PppoeSet(QWidget* parent) : DevSetWidget(12, parent, true)
{
    QWidget* panel = innerPanel();
    auto* grid = new QGridLayout;
    grid->addWidget(new SeparationLine(tr("认证设置"), 0.0f, QFrame::HLine, panel), 0, 0, 1, 10);
    grid->addWidget(new QLabel(tr("认证模式:"), panel), 1, 0);
    m_auth = new QButtonGroup(this);
    m_auth->setExclusive(true);
    const char* kinds[] = {"None", "PAP", "CHAP"};
    for (int id = 0; id < 3; ++id) {
        auto* b = new QRadioButton(kinds[id], panel);
        m_auth->addButton(b, id);
        grid->addWidget(b, 1, 1 + id);
    }
    m_name = new QLineEdit(panel);
    m_name->setValidator(new Utf8BytesValidator(kTextBytes, m_name));
    m_password = new QLineEdit(panel);
    m_password->setEchoMode(QLineEdit::Password);
    m_password->setValidator(new Utf8BytesValidator(kTextBytes, m_password));
    grid->addWidget(new QLabel(tr("用户名:"), panel), 4, 0);
    grid->addWidget(m_name, 4, 1, 1, 3);
    grid->addWidget(new QLabel(tr("密码:"), panel), 5, 0);
    grid->addWidget(m_password, 5, 1, 1, 3);

    grid->addWidget(new SeparationLine(tr("头部设置"), 0.0f, QFrame::HLine, panel), 6, 0, 1, 10);
    m_version = new NumberEdit(tr("版本"), 0, 255, panel);
    m_type = new NumberEdit(tr("类型"), 0, 255, panel);
    m_code = new CodeCombo(CodeCombo::Hex, 2, panel);
    for (auto it = mapCode.cbegin(); it != mapCode.cend(); ++it)
        m_code->addCode(unsigned(it.key()), it.value());
    m_session = new NumberEdit(tr("会话ID"), 0, 65535, panel);
    m_length = new AutoField(tr("长度"), 0, 65535, 10, panel);
    grid->addWidget(new QLabel(tr("版本:"), panel), 7, 0);
    grid->addWidget(m_version, 7, 1);
    grid->addWidget(new QLabel(tr("类型:"), panel), 8, 0);
    grid->addWidget(m_type, 8, 1);
    grid->addWidget(new QLabel(tr("代码:"), panel), 9, 0);
    grid->addWidget(m_code, 9, 1);
    grid->addWidget(new QLabel(tr("会话ID:"), panel), 10, 0);
    grid->addWidget(m_session, 10, 1);
    grid->addWidget(new QLabel(tr("长度:"), panel), 11, 0);
    m_length->place(grid, 11, 1);

    grid->addWidget(new SeparationLine(tr("Tag (仅对PPPoE Discovery有效)"), 0.0f, QFrame::HLine, panel), 12, 0, 1, 10);
    m_box = new TableBox(panel);
    grid->addWidget(m_box->addButton(), 13, 5);
    grid->addWidget(m_box->delButton(), 13, 6);
    m_tags.setOpts(strPppoEOptTypes);
    m_tags.setMaxRows(tPPPoESet::kMaxTags);
    TableWidget* table = m_box->table();
    m_box->setModel(&m_tags, [](int rows) { return rows < tPPPoESet::kMaxTags; });
    auto* delegate = new OptionTypeDelegate(table);
    table->setItemDelegateForColumn(MagicOptionModel::TypeColumn, delegate);
    table->setItemDelegateForColumn(MagicOptionModel::ValueColumn, delegate);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setRatorForColumn(0, 40);
    table->setRatorForColumn(1, 10);
    table->setRatorForColumn(2, 10);
    table->setRatorForColumn(3, 40);
    grid->addWidget(table, 14, 0, 8, 7);
    auto* note = new QLabel(panel);
    note->setStyleSheet("color:red;");
    note->setWordWrap(true);
    grid->addWidget(note, 22, 0, 1, 7);
    connect(&m_tags, &MagicOptionModel::refused, this, &PppoeSet::refused);
    connect(&m_tags, &MagicOptionModel::refused, note, &QLabel::setText);
    connect(&m_tags, &QAbstractItemModel::dataChanged, note, &QLabel::clear);

    // Tags travel in discovery frames only.
    connect(m_code, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            [this](int) { m_box->table()->setEnabled(m_code->value() != 0); });
    connect(m_box->addButton(), &QPushButton::clicked, this, &PppoeSet::onAddOpt);
    connect(m_box->delButton(), &QPushButton::clicked, this, &PppoeSet::onDelOpt);
    setScrollLayout(grid, 24);
    setData(QVariant());
}

void PppoeSet::setData(const QVariant& var)
{
    m_rec = recordFromVariant<tPPPoESet>(var);
    m_version->setValue(m_rec.version);
    m_type->setValue(m_rec.type);
    m_code->setValue(m_rec.code);
    m_box->table()->setEnabled(m_rec.code != 0);
    m_session->setValue(m_rec.session_id.value);
    m_tags.clear();
    const int n = qBound(0, m_rec.tag_count, tPPPoESet::kMaxTags);
    for (int k = 0; k < n; ++k)
        m_tags.addOption(m_rec.tags[k]);
    m_length->setData(0, true);
    // A kind without a button checks none and stays until the operator picks one.
    m_auth->setExclusive(false);
    for (QAbstractButton* b : m_auth->buttons())
        b->setChecked(m_auth->id(b) == m_rec.auth);
    m_auth->setExclusive(true);
    m_shownName = fieldText(m_rec.name);
    m_shownPassword = fieldText(m_rec.password);
    m_name->setText(m_shownName);
    m_password->setText(m_shownPassword);
}

bool PppoeSet::checkInput(QString& err)
{
    if (!DevSetWidget::checkInput(err))
        return false;
    // Bytes, not characters: the peer checks the secret byte by byte.
    if (!fitsUtf8(m_name->text(), kTextBytes))
        return refuse(m_name, tr("用户名 超过%1字节 (UTF-8)").arg(kTextBytes), err);
    if (!fitsUtf8(m_password->text(), kTextBytes))
        return refuse(m_password, tr("密码 超过%1字节 (UTF-8)").arg(kTextBytes), err);
    // A discovery frame carries these tags once: the record keeps the first and drops
    // any other, so a value typed into a second row would never be sent.
    if (m_code->value() != 0) {
        const QList<tMagicOpt> tags = m_tags.getOpts();
        for (int i = 0; i < tags.size(); ++i) {
            if (!kSingleTags.contains(tags.at(i).code))
                continue;
            for (int j = 0; j < i; ++j)
                if (tags.at(j).code == tags.at(i).code)
                    return refuse(m_box->table(),
                                  tr("Tag %1 只能有一个: 第%2行和第%3行, 请删除其中一行")
                                      .arg(m_tags.typeText(tags.at(i).code))
                                      .arg(j + 1)
                                      .arg(i + 1),
                                  err);
        }
    }
    return true;
}

QVariant PppoeSet::resultData()
{
    tPPPoESet r = m_rec;
    r.version = static_cast<unsigned char>(m_version->value());
    r.type = static_cast<unsigned char>(m_type->value());
    r.code = static_cast<unsigned char>(m_code->value());
    if (!m_session->untouched())
        r.session_id = tIntGroup(unsigned(m_session->value()));
    const QList<tMagicOpt> tags = m_tags.getOpts();
    const int n = qMin(int(tags.size()), int(tPPPoESet::kMaxTags));
    for (int k = 0; k < tPPPoESet::kMaxTags; ++k) {
        if (k < n)
            r.tags[k] = tags.at(k);
        else if (k < m_rec.tag_count)
            r.tags[k] = tMagicOpt();  // a removed row's place
    }
    r.tag_count = n;
    if (m_auth->checkedId() >= 0)
        r.auth = static_cast<unsigned char>(m_auth->checkedId());
    // Texts past the field (refused by checkInput) leave the record's own.
    const QByteArray name = m_name->text().toUtf8();
    if (m_name->text() != m_shownName && name.size() <= kTextBytes)
        r.setName(name.constData());
    const QByteArray password = m_password->text().toUtf8();
    if (m_password->text() != m_shownPassword && password.size() <= kTextBytes)
        r.setPassword(password.constData());
    return QVariant::fromValue(r);
}

void PppoeSet::onAddOpt(bool)
{
    m_tags.addOption(tMagicOpt());
}

void PppoeSet::onDelOpt(bool)
{
    m_tags.delOption(m_box->currentRow());
}

void registerPppoePage()
{
    registerLayerPage(12, [](QWidget* parent) { return new PppoeSet(parent); });
}
