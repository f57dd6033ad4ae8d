/*
 * Builds the editor for one numbered login set. Each field is bound to a preference key made from
 * a base name and the set number, and read-only labels beside the account and event name show
 * those values as the transformers turn them. Only set 1 gets the address label and the code
 * field, and only sets above 1 get the ignore-e-mail box. A queued listener on the store redraws
 * the labels, swaps the code and password rows and changes the echo mode when the matching keys
 * change. The constructor runs the same three steps once, so the form starts in step with the
 * store.
 */
#include "LoginSetEditor.h"

#include "app/windows/FormatterValidator.h"
#include "app/windows/PreferenceBinding.h"
#include "config/LoginNameToFtpNameTransformer.h"
#include "config/Preferences.h"
#include "config/ShowSpacesTransformer.h"
#include "config/UpperStringTransformer.h"
#include "platform/PreferenceStore.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>

namespace {
// Keys are the base name plus the set number; for example, ("userLoginName", 2) gives
// "userLoginName2".
QString key(const char *base, int set)
{
    return QLatin1String(base) + QString::number(set);
}

QLabel *shownLabel(const QString &objectName, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setObjectName(objectName);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    // The Ignored horizontal policy lets a long transformed value wrap instead of widening the
    // form.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    label->setStyleSheet(QStringLiteral("color: palette(dark);"));
    return label;
}
} // namespace

LoginSetEditor::LoginSetEditor(int set, PreferenceStore &store, QWidget *parent)
    : QWidget(parent)
    , fSet(set)
    , fStore(store)
    , fAccount(new QLineEdit(this))
    , fPassword(new QLineEdit(this))
    , fEventName(new QLineEdit(this))
    , fAccountShown(shownLabel(QStringLiteral("accountShown"), this))
    , fEventNameShown(shownLabel(QStringLiteral("eventNameShown"), this))
{
    setObjectName(QStringLiteral("loginSet%1").arg(set));
    auto *form = new QFormLayout(this);
    form->setRowWrapPolicy(QFormLayout::WrapLongRows);
    fAccount->setObjectName(QStringLiteral("accountField"));
    fPassword->setObjectName(QStringLiteral("passwordField"));
    fEventName->setObjectName(QStringLiteral("eventNameField"));
    PreferenceBinding::bind(fAccount, store, key("userLoginName", set));
    PreferenceBinding::bind(fPassword, store, key("userLoginPassword", set));
    PreferenceBinding::bind(fEventName, store, key("userEnteredEventName", set));

    form->addRow(QStringLiteral("Account:"), fAccount);
    form->addRow(QString(), fAccountShown);
    if (set == 1) {
        fAddress = shownLabel(QStringLiteral("addressLabel"), this);
        form->addRow(QStringLiteral("Pictures at:"), fAddress);
        fCode = new QLineEdit(this);
        fCode->setObjectName(QStringLiteral("codeField"));
        auto *validator = new FormatterValidator(fCode);
        fCode->setValidator(validator);
        fCode->setMaxLength(validator->formatter().maximumLength());
        // The code field is bound to the same password key as fPassword, so a code typed here is
        // stored as set 1's password. Only one of the two rows is shown at a time.
        PreferenceBinding::bind(fCode, store, key("userLoginPassword", set));
        form->addRow(QStringLiteral("Code:"), fCode);
    }
    form->addRow(QStringLiteral("Password:"), fPassword);
    form->addRow(QStringLiteral("Event name:"), fEventName);
    form->addRow(QString(), fEventNameShown);
    if (set > 1) {
        fIgnoreEmail = new QCheckBox(QStringLiteral("Send no e-mail addresses with these uploads"), this);
        fIgnoreEmail->setObjectName(QStringLiteral("ignoreEmailBox"));
        PreferenceBinding::bind(fIgnoreEmail, store, key("userIgnoreEmail", set));
        form->addRow(QString(), fIgnoreEmail);
    }

    // The prefix test does not check the set, so a change to any set's "user" key redraws this
    // set's labels from its own keys. The connection is queued, so the handler runs from the event
    // loop after the emitting call returns.
    connect(&store, &PreferenceStore::valueChanged, this, [this](const QString &changed) {
        if (changed.startsWith(QLatin1String("user")) || changed == PrefKey::prefNoxFuseAction)
            showTransformed();
        if (changed == PrefKey::prefNoxFuseAction)
            applyFuseAction(Preferences::getNoxFuseAction());
        if (changed == PrefKey::prefRevealSecureTextField)
            applyReveal(fStore.boolValue(PrefKey::prefRevealSecureTextField));
    }, Qt::QueuedConnection);
    applyFuseAction(Preferences::getNoxFuseAction());
    applyReveal(store.boolValue(PrefKey::prefRevealSecureTextField));
    showTransformed();
}

void LoginSetEditor::showTransformed()
{
    const QVariant account = fStore.value(key("userLoginName", fSet));
    fAccountShown->setText(ShowSpacesTransformer().transformedValue(account).toString());
    if (fAddress)
        fAddress->setText(LoginNameToFtpNameTransformer().transformedValue(account).toString());
    const QVariant eventName = fStore.value(key("userEnteredEventName", fSet));
    fEventNameShown->setText(UpperStringTransformer().transformedValue(eventName).toString());
}

void LoginSetEditor::applyFuseAction(const QString &fuseAction)
{
    // Sets other than 1 have no code field, so the fuse action changes nothing there.
    if (!fCode)
        return;
    // The comparison ignores case, so "UPLOAD.FQ5" also shows the code row and hides the password
    // row; any other action does the reverse.
    const bool code = fuseAction.compare(QLatin1String("upload.fq5"), Qt::CaseInsensitive) == 0;
    // The static_cast holds because the constructor installed a QFormLayout as this widget's
    // layout.
    auto *form = static_cast<QFormLayout *>(layout());
    form->setRowVisible(fCode, code);
    form->setRowVisible(fPassword, !code);
}

void LoginSetEditor::applyReveal(bool reveal)
{
    fPassword->setEchoMode(reveal ? QLineEdit::Normal : QLineEdit::Password);
}
