/*
 * Builds the station settings tab as two group boxes side by side with equal stretch. Each box is
 * a form whose rows SettingsForm's helpers create, handing each row the preference store and one
 * key. The left box holds the upload cycle's switches and its waiting times in seconds, and the
 * right box holds the launch, login and quit switches. The widget keeps no state of its own.
 */
#include "StationTab.h"

#include "app/windows/SettingsForm.h"
#include "config/Preferences.h"

#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>

StationTab::StationTab(PreferenceStore &store, QWidget *parent)
    : QWidget(parent)
{
    auto *columns = new QHBoxLayout(this);
    auto *cycle = new QGroupBox(QStringLiteral("Uploading"), this);
    auto *form = new QFormLayout(cycle);
    // WrapLongRows puts a field under its label when the row is too narrow for both, which the
    // long switch labels can need.
    form->setRowWrapPolicy(QFormLayout::WrapLongRows);
    SettingsForm::addSwitch(form, store, PrefKey::prefAutoSynchronize, QStringLiteral("Scan again automatically"));
    // From 1 s to 86400 s (one day); unlike the two waits below, zero cannot be chosen.
    SettingsForm::addNumber(form, store, PrefKey::prefSecondsBetweenScans, QStringLiteral("Between scans:"),
                            QStringLiteral(" s"), 1, 86400);
    SettingsForm::addSwitch(form, store, PrefKey::prefUploadPriorityItemsFirst, QStringLiteral("Priority pictures first"));
    SettingsForm::addSwitch(form, store, PrefKey::prefDoContinueAfterFailedUpload,
                            QStringLiteral("Go on after a refused upload"));
    SettingsForm::addNumber(form, store, PrefKey::prefDoContinueAfterFailedUploadSecs,
                            QStringLiteral("Wait after a failure:"), QStringLiteral(" s"), 0, 86400);
    SettingsForm::addNumber(form, store, PrefKey::prefDoContinueAfterHttp5xxErrorSecs,
                            QStringLiteral("Wait after a server error:"), QStringLiteral(" s"), 0, 86400);
    SettingsForm::addSwitch(form, store, PrefKey::prefShowPreviewWhenUploading,
                            QStringLiteral("Show the picture while it uploads"));
    // Both boxes get stretch 1, so they share the width equally.
    columns->addWidget(cycle, 1);

    auto *launch = new QGroupBox(QStringLiteral("Launch and quit"), this);
    auto *launchForm = new QFormLayout(launch);
    launchForm->setRowWrapPolicy(QFormLayout::WrapLongRows);
    SettingsForm::addSwitch(launchForm, store, PrefKey::prefAutoStartUploadAtStartup,
                            QStringLiteral("Start uploading after launch"));
    SettingsForm::addSwitch(launchForm, store, PrefKey::prefShowWindowAtStartup,
                            QStringLiteral("Wait 30 s instead of 10 s"));
    SettingsForm::addSwitch(launchForm, store, PrefKey::prefPromptEventNameAtStartup,
                            QStringLiteral("Confirm the event name at launch"));
    // This is the key StartAtLogin listens for, so toggling it leads that class to write or remove
    // the autostart entry on its queued sync.
    SettingsForm::addSwitch(launchForm, store, PrefKey::prefStartAtLogin, QStringLiteral("Start at login"));
    SettingsForm::addSwitch(launchForm, store, PrefKey::prefInstallLaunchCtlForCrash,
                            QStringLiteral("Restart after a crash"));
    SettingsForm::addSwitch(launchForm, store, PrefKey::prefDisableCmdQ, QStringLiteral("No Ctrl+Q for Quit"));
    columns->addWidget(launch, 1);
}
