#include "HttpProgressDelegate.h"

HttpProgressDelegate::~HttpProgressDelegate() = default;

bool HttpProgressDelegate::canRelaunchApp() const
{
    return false;
}

void HttpProgressDelegate::relaunchApp(const QVariantMap &)
{
}
