#pragma once

#include "support/EventFolder.h"
#include "support/ProgramRun.h"
#include "support/StandInService.h"

#include <QTemporaryDir>
#include <QVariantMap>

#include <memory>

// The setting of the end-to-end runs of the program: the stand-in services,
// a bundle pointed at them, and for each run an event folder ("eventN") and
// a home ("homeN") whose settings are the event's, written with the
// program's own defaults command.
class StationRuns
{
public:
    StationRuns();

    // Starts the stand-in and makes the bundle; false with the reason.
    bool start(QString *error);
    QString folder() const { return fDir.path(); }
    QString bundle() const { return fBundle; }
    StandInService &service() { return *fService; }

    // A new event folder with these pictures of the source folder.
    std::unique_ptr<EventFolder> makeEvent(const QStringList &pictures);
    // A run in the home of the newest event, with the event's settings
    // and then these.
    std::unique_ptr<ProgramRun> prepareRun(const EventFolder &event, const QVariantMap &preferences = {});

private:
    QTemporaryDir fDir;
    std::unique_ptr<StandInService> fService;
    QString fBundle;
    int fRuns = 0;
    int fPictureIndex = 0;
};
