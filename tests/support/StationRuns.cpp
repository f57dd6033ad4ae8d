#include "StationRuns.h"

#include "support/CycleHarness.h"

#include <QDebug>

StationRuns::StationRuns()
    : fService(std::make_unique<StandInService>(fDir.filePath(QStringLiteral("standin"))))
{
}

bool StationRuns::start(QString *error)
{
    if (!fService->start()) {
        *error = fService->error();
        return false;
    }
    fBundle = fDir.filePath(QStringLiteral("Test.bundle"));
    return StandInService::makeBundle(fService->port(), fBundle, error);
}

std::unique_ptr<EventFolder> StationRuns::makeEvent(const QStringList &pictures)
{
    auto event = std::make_unique<EventFolder>(fDir.filePath(QStringLiteral("event%1").arg(++fRuns)));
    if (event->create() && event->addPictures(pictures, fPictureIndex))
        return event;
    qWarning().noquote() << event->error();
    return nullptr;
}

std::unique_ptr<ProgramRun> StationRuns::prepareRun(const EventFolder &event, const QVariantMap &preferences)
{
    // fRuns is read here, not incremented, so the home takes the number of the newest event made,
    // whichever event is passed in.
    auto run = std::make_unique<ProgramRun>(fDir.filePath(QStringLiteral("home%1").arg(fRuns)), fBundle);
    QVariantMap prefs = CycleHarness::eventPreferences(event);
    // Keys the caller gives overwrite the event's keys of the same name.
    prefs.insert(preferences);
    QString error;
    if (!run->writeDefaults(prefs, &error)) {
        qWarning().noquote() << error;
        return nullptr;
    }
    return run;
}
