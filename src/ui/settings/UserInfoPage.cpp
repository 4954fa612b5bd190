/*
 * Shows and edits the local user's own record: the full name, the four attributes in kAttributes,
 * the free-text additional information and the user id. The constructor builds the form, fills it
 * once through reload() and wires each field to an apply method. The name and the one-line fields
 * write back when editing finishes, and the additional information on every change. Each apply
 * method looks up the local user again, returns early when there is none or nothing differs, then
 * writes the value and calls SaveAppContextIfChanged().
 */
#include "ui/settings/UserInfoPage.h"

#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

#include "core/model/entities/Me.h"
#include "core/model/entities/UserList.h"
#include "core/model/services/CoreServices.h"
#include "core/model/store/AppStore.h"
#include "ui/format/NameValidator.h"

namespace corvaline::ui {

namespace {

// The personal attributes of the user-information record, with their labels.
struct Attribute {
    const char* key;
    const char* label;
};
constexpr Attribute kAttributes[] = {
    {"firstName", QT_TRANSLATE_NOOP("corvaline::ui::UserInfoPage", "First name:")},
    {"lastName", QT_TRANSLATE_NOOP("corvaline::ui::UserInfoPage", "Last name:")},
    {"jobTitle", QT_TRANSLATE_NOOP("corvaline::ui::UserInfoPage", "Job title:")},
    {"department", QT_TRANSLATE_NOOP("corvaline::ui::UserInfoPage", "Department:")},
};

// Returns null while CoreServices has no user list yet; reload() and every apply method then do
// nothing.
Me* me() {
    auto* list = CoreServices::shared().userList;
    return list ? list->me().get() : nullptr;
}

// A value that is missing or not a string reads as an empty QString, so it compares equal to an
// emptied field.
QString textOf(const Me& me, const char* key) {
    const Value& value = me.value(key);
    const auto* text = std::get_if<std::string>(&value);
    return text ? QString::fromStdString(*text) : QString();
}

}  // namespace

UserInfoPage::UserInfoPage(QWidget* parent)
    : QWidget(parent),
      fullName_(new QLineEdit(this)),
      nameRules_(new NameValidator(true, this)),
      nameNote_(new QLabel(tr("Other people list you by this name: left empty, it stays as it "
                              "was."),
                           this)) {
    // Tab goes from field to field in the order they are made: made top to bottom.
    auto* form = new QFormLayout(this);
    fullName_->setObjectName(QStringLiteral("name"));
    fullName_->setValidator(nameRules_);
    fullName_->setToolTip(tr("The name other users see in their lists"));
    form->addRow(tr("Full name:"), fullName_);
    nameNote_->setWordWrap(true);
    nameNote_->hide();
    form->addRow(QString(), nameNote_);
    connect(fullName_, &QLineEdit::editingFinished, this, &UserInfoPage::applyName);
    // The field puts the name back by itself when it is left empty: the note says why.
    connect(fullName_, &QLineEdit::textEdited, nameNote_,
            [this](const QString& text) { nameNote_->setVisible(text.isEmpty()); });
    for (const auto& attribute : kAttributes) {
        auto* field = new QLineEdit(this);
        // The object name is the attribute key, which is how field() finds this edit again through
        // findChild.
        field->setObjectName(QString::fromLatin1(attribute.key));
        form->addRow(tr(attribute.label), field);
        connect(field, &QLineEdit::editingFinished, this,
                [this, field, key = attribute.key] { applyAttribute(key, field->text()); });
    }
    additional_ = new QPlainTextEdit(this);
    additional_->setObjectName(QStringLiteral("additionalInformation"));
    additional_->setTabChangesFocus(true);
    // Four text lines plus 12 pixels; with a line spacing of 16 that makes a fixed height of 76.
    additional_->setFixedHeight(additional_->fontMetrics().lineSpacing() * 4 + 12);
    form->addRow(tr("Additional information:"), additional_);
    connect(additional_, &QPlainTextEdit::textChanged, this,
            [this] { applyAttribute("additionalInformation", additional_->toPlainText()); });
    userIdLabel_ = new QLabel(tr("User ID:"), this);
    userId_ = new QLineEdit(this);
    userId_->setObjectName(QStringLiteral("userId"));
    form->addRow(userIdLabel_, userId_);
    connect(userId_, &QLineEdit::editingFinished, this, &UserInfoPage::applyUserId);
    // Hidden from the start; only setUserIdShown(true) brings up the row, label and field
    // together.
    setUserIdShown(false);
    reload();
}

QLineEdit* UserInfoPage::field(const char* attribute) const {
    return findChild<QLineEdit*>(QString::fromLatin1(attribute));
}

void UserInfoPage::reload() {
    Me* local = me();
    if (!local) {
        return;
    }
    fullName_->setText(QString::fromStdString(local->name()));
    // Passes the name now in force to the validator again, as applyName does after a change.
    nameRules_->beginEditing(fullName_->text());
    for (const auto& attribute : kAttributes) {
        field(attribute.key)->setText(textOf(*local, attribute.key));
    }
    // Without the blocker, setPlainText would emit textChanged and write the same text straight
    // back through applyAttribute.
    const QSignalBlocker quiet(additional_);
    additional_->setPlainText(textOf(*local, "additionalInformation"));
    userId_->setText(QString::fromStdString(local->userId()));
}

void UserInfoPage::setUserIdShown(bool shown) {
    userIdLabel_->setVisible(shown);
    userId_->setVisible(shown);
}

void UserInfoPage::applyName() {
    Me* local = me();
    const std::string name = fullName_->text().toStdString();
    // An emptied field stores nothing, because the name must not become empty; the note shown by
    // the textEdited connection tells the person this.
    if (!local || name.empty() || name == local->name()) {
        return;
    }
    local->setName(name);  // announced to everyone ("UC")
    nameRules_->beginEditing(fullName_->text());
    SaveAppContextIfChanged();
}

void UserInfoPage::applyUserId() {
    Me* local = me();
    // The id is trimmed before it is compared and stored, so " abc " and "abc" count as the same
    // id; the full name is not trimmed.
    const std::string id = userId_->text().trimmed().toStdString();
    if (!local || id.empty() || id == local->userId()) {
        return;
    }
    local->setUserId(id);  // goes offline under the old id and comes back under the new one
    SaveAppContextIfChanged();
}

void UserInfoPage::applyAttribute(const char* attribute, const QString& text) {
    Me* local = me();
    // An emptied field matches an attribute that is absent or holds an empty string, so clearing
    // an already empty field writes nothing.
    if (!local || textOf(*local, attribute) == text) {
        return;
    }
    // Peers read these in the user information they ask for.
    local->setValue(attribute, text.isEmpty() ? Value() : Value(text.toStdString()));
    SaveAppContextIfChanged();
}

}  // namespace corvaline::ui
