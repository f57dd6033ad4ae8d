#pragma once

#include <QWidget>

class PreferenceStore;
class QComboBox;
class QLabel;

// The service address: the optional-domain popup (when the deployment offers
// domains) and the address it makes.
class ServiceTab : public QWidget
{
    Q_OBJECT
public:
    explicit ServiceTab(PreferenceStore &store, QWidget *parent = nullptr);

    QComboBox *domainPopup() const { return fDomains; }
    QLabel *addressLabel() const { return fAddress; }
    // The popup's action: builds the address from the chosen domain.
    void clickedOnOptionalDomainPopup();

private:
    void fillDomains();
    void showAddress();

    PreferenceStore &fStore;
    QComboBox *fDomains;
    QLabel *fAddress;
};
