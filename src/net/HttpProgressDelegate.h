#pragma once

#include <QVariantMap>

// What the request controller asks of the application when an upload takes
// too long and the settings want the application relaunched. The
// application controller implements it; until it does, the answer is that
// it cannot relaunch, and the time-out is reported like any failed upload.
class HttpProgressDelegate
{
public:
    virtual ~HttpProgressDelegate();
    virtual bool canRelaunchApp() const;
    // info: "LSLaunchFlags" (number) and "sender" (the controller).
    virtual void relaunchApp(const QVariantMap &info);
};
