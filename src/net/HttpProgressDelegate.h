#pragma once

#include <QVariantMap>

// What the request controller asks of the application when an upload takes
// too long and the settings want the application relaunched. The
// application controller implements it; without one, or when it cannot
// relaunch, the time-out is reported like any failed upload.
class HttpProgressDelegate
{
public:
    virtual ~HttpProgressDelegate();
    virtual bool canRelaunchApp() const;
    // info: "LSLaunchFlags" (number) and "sender" (the controller). Answers
    // whether the relaunch is under way (the application then quits).
    virtual bool relaunchApp(const QVariantMap &info);
};
