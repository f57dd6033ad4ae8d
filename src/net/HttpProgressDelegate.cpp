/*
 * Default answers: no relaunch is possible, so time-outs are reported as failures.
 */
#include "HttpProgressDelegate.h"

HttpProgressDelegate::~HttpProgressDelegate() = default;

bool HttpProgressDelegate::canRelaunchApp() const
{
    return false;
}

bool HttpProgressDelegate::relaunchApp(const QVariantMap &)
{
    return false;
}
