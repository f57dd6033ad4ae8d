#pragma once

#include <QString>

class QAbstractButton;
class QMessageBox;
class QWidget;

// The confirmation of the event name at launch: "Change..." (the default)
// or Use "<event name>".
class EventNameAlert
{
public:
    EventNameAlert() = delete;

    static QString title();
    static QString informativeText(const QString &eventName);
    static QString useButtonText(const QString &eventName);

    // The alert, not yet shown; the two buttons carry the object names
    // "changeButton" and "useButton".
    static QMessageBox *create(const QString &eventName, QWidget *parent = nullptr);
    // Runs the alert modally; true when the operator keeps the event name.
    static bool confirm(const QString &eventName, QWidget *parent = nullptr);
};
