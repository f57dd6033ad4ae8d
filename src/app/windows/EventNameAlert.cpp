/*
 * Builds the launch-time confirmation of the event name as a QMessageBox and reads the answer from
 * the clicked button's object name. The name appears as plain text in the message and on the keep
 * button.
 */
#include "EventNameAlert.h"

#include <QMessageBox>
#include <QPushButton>

QString EventNameAlert::title()
{
    return QStringLiteral("* * *  PLEASE CONFIRM  * * *");
}

QString EventNameAlert::informativeText(const QString &eventName)
{
    return QStringLiteral("\nCurrent EVENT Name is set to:\n\"%1\"\n\nIs this Correct?\n\n").arg(eventName);
}

QString EventNameAlert::useButtonText(const QString &eventName)
{
    return QStringLiteral("Use \"%1\"").arg(eventName);
}

QMessageBox *EventNameAlert::create(const QString &eventName, QWidget *parent)
{
    auto *box = new QMessageBox(parent);
    box->setObjectName(QStringLiteral("eventNameAlert"));
    box->setIcon(QMessageBox::Question);
    box->setWindowTitle(title());
    box->setText(title());
    box->setInformativeText(informativeText(eventName));
    box->setTextFormat(Qt::PlainText);
    // Change... has AcceptRole and is the default, so Enter picks it; Use has RejectRole and is
    // the escape button, so Escape or closing the box keeps the name.
    QPushButton *change = box->addButton(QStringLiteral("Change..."), QMessageBox::AcceptRole);
    change->setObjectName(QStringLiteral("changeButton"));
    QPushButton *use = box->addButton(useButtonText(eventName), QMessageBox::RejectRole);
    use->setObjectName(QStringLiteral("useButton"));
    box->setDefaultButton(change);
    box->setEscapeButton(use);
    return box;
}

bool EventNameAlert::confirm(const QString &eventName, QWidget *parent)
{
    QMessageBox *box = create(eventName, parent);
    box->exec();
    // The answer is compared by object name, not by role; a null clickedButton counts as a change.
    const bool use = box->clickedButton() && box->clickedButton()->objectName() == QLatin1String("useButton");
    delete box;
    return use;
}
