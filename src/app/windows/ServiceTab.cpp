/*
 * Builds the service page: the optional-domain popup, the upload address it produces, the fuse
 * action, the picture time-out and the relaunch switch. The popup's items come from the URL
 * dictionary preference, and its index is bound to the domain tag. Choosing an item also asks
 * LoginSets to rebuild the address, which the page then shows. One queued listener refreshes the
 * address, the items and the fuse text when their keys change.
 */
#include "ServiceTab.h"

#include "app/windows/PreferenceBinding.h"
#include "app/windows/SettingsForm.h"
#include "config/LoginSets.h"
#include "config/Preferences.h"
#include "platform/PreferenceStore.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLabel>

ServiceTab::ServiceTab(PreferenceStore &store, QWidget *parent)
    : QWidget(parent)
    , fStore(store)
    , fDomains(new QComboBox(this))
    , fAddress(new QLabel(this))
{
    fDomains->setObjectName(QStringLiteral("optionalDomainPopup"));
    fAddress->setObjectName(QStringLiteral("serviceAddress"));
    fAddress->setTextInteractionFlags(Qt::TextSelectableByMouse);
    fAddress->setWordWrap(true);
    // An ignored horizontal policy lets a long address wrap instead of widening the window.
    fAddress->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto *form = new QFormLayout(this);
    form->setRowWrapPolicy(QFormLayout::WrapLongRows);
    form->addRow(QStringLiteral("Domain:"), fDomains);
    form->addRow(QStringLiteral("Upload address:"), fAddress);
    auto *fuse = new QLabel(Preferences::getNoxFuseAction(), this);
    fuse->setObjectName(QStringLiteral("fuseAction"));
    form->addRow(QStringLiteral("Fuse action:"), fuse);
    SettingsForm::addNumber(form, store, PrefKey::prefUploadTimeOut, QStringLiteral("Picture time-out:"),
                            QStringLiteral(" s"), 0, 86400);
    SettingsForm::addSwitch(form, store, PrefKey::prefDoRelaunchAppOnNoResponseTimeOut,
                            QStringLiteral("Relaunch after an upload timed out"));

    // The items must be filled before the binding's first display, or the stored tag finds no
    // item.
    fillDomains();
    PreferenceBinding::bindIndex(fDomains, store, PrefKey::prefOptionalDomainTag);
    // Connected after the binding, so the chosen index is already stored when LoginSets builds the
    // address from it.
    connect(fDomains, &QComboBox::activated, this, &ServiceTab::clickedOnOptionalDomainPopup);
    connect(&store, &PreferenceStore::valueChanged, this, [this, fuse](const QString &changed) {
        if (changed == PrefKey::prefNoxURLNew || changed == PrefKey::prefNoxURL)
            showAddress();
        if (changed == PrefKey::prefNoxURLDictionary)
            fillDomains();
        if (changed == PrefKey::prefNoxFuseAction)
            fuse->setText(Preferences::getNoxFuseAction());
    }, Qt::QueuedConnection);
    showAddress();
}

void ServiceTab::fillDomains()
{
    const QVariantMap choices = fStore.dictionaryValue(PrefKey::prefNoxURLDictionary);
    const QVariantList domains = choices.value(PrefKey::prefOptionalDomainArray).toList();
    fDomains->clear();
    for (const QVariant &domain : domains)
        fDomains->addItem(domain.toString());
    // With no domains the popup is disabled and, with nothing selected, shows the placeholder.
    fDomains->setEnabled(!domains.isEmpty());
    fDomains->setPlaceholderText(QStringLiteral("(none offered by this installation)"));
    fDomains->setToolTip(domains.isEmpty() ? QStringLiteral("This installation offers no other domain") : QString());
    const int tag = int(fStore.integerValue(PrefKey::prefOptionalDomainTag));
    // Unlike the binding, this falls back to the first item when the tag is out of range.
    fDomains->setCurrentIndex(tag >= 0 && tag < fDomains->count() ? tag : 0);
}

void ServiceTab::clickedOnOptionalDomainPopup()
{
    LoginSets::clickedOnOptionalDomainPopup(fStore);
    showAddress();
}

void ServiceTab::showAddress()
{
    const QString address = Preferences::getPrefNoxURL();
    fAddress->setText(address.isEmpty() ? QStringLiteral("(not set: prefNoxURL)") : address);
}
