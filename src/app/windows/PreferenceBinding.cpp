/*
 * Implements the two-way bindings. For each control kind, a display function runs now and again on
 * every queued change of its key, and a control signal writes user changes into the store. Each
 * display step blocks the control's signals, so showing a value cannot fire the writer and store
 * it again. The lambdas hold the store by reference, so the store must outlive every bound
 * control.
 */
#include "PreferenceBinding.h"

#include "platform/PreferenceStore.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QSpinBox>

namespace {
// Runs show() now and whenever key changes, on the control's thread: the
// store may be changed from any thread.
template <typename Widget, typename Show>
void follow(Widget *widget, PreferenceStore &store, const QString &key, Show show)
{
    show();
    // The widget is the connection's context, so the connection ends when the control is
    // destroyed.
    QObject::connect(&store, &PreferenceStore::valueChanged, widget, [key, show](const QString &changed) {
        if (changed == key)
            show();
    }, Qt::QueuedConnection);
}
} // namespace

void PreferenceBinding::bind(QLineEdit *field, PreferenceStore &store, const QString &key)
{
    follow(field, store, key, [field, &store, key] {
        const QString text = store.value(key).toString();
        // Skipping an equal text means that a field's own edit, echoed back by the store, does not
        // reset the text while the user types.
        if (field->text() != text) {
            const QSignalBlocker quiet(field);
            field->setText(text);
        }
    });
    // textEdited fires only for user edits, never for setText.
    QObject::connect(field, &QLineEdit::textEdited, field, [&store, key](const QString &text) {
        store.setValue(key, text);
    });
}

void PreferenceBinding::bind(QCheckBox *box, PreferenceStore &store, const QString &key)
{
    follow(box, store, key, [box, &store, key] {
        const QSignalBlocker quiet(box);
        box->setChecked(store.boolValue(key));
    });
    QObject::connect(box, &QCheckBox::toggled, box, [&store, key](bool on) { store.setValue(key, on); });
}

void PreferenceBinding::bind(QSpinBox *box, PreferenceStore &store, const QString &key)
{
    follow(box, store, key, [box, &store, key] {
        const QSignalBlocker quiet(box);
        box->setValue(int(store.integerValue(key)));
    });
    QObject::connect(box, &QSpinBox::valueChanged, box, [&store, key](int value) {
        store.setValue(key, qint64(value));
    });
}

void PreferenceBinding::bind(QDoubleSpinBox *box, PreferenceStore &store, const QString &key)
{
    follow(box, store, key, [box, &store, key] {
        const QSignalBlocker quiet(box);
        box->setValue(store.doubleValue(key));
    });
    QObject::connect(box, &QDoubleSpinBox::valueChanged, box, [&store, key](double value) {
        store.setValue(key, value);
    });
}

void PreferenceBinding::bindIndex(QComboBox *box, PreferenceStore &store, const QString &key)
{
    follow(box, store, key, [box, &store, key] {
        const QSignalBlocker quiet(box);
        const int index = int(store.integerValue(key));
        // An index out of range, e.g. a stored 7 with four items, clears the selection (-1) rather
        // than clamping it.
        box->setCurrentIndex(index >= 0 && index < box->count() ? index : -1);
    });
    // activated fires only for a user choice, so filling or clearing the items stores nothing.
    QObject::connect(box, &QComboBox::activated, box, [&store, key](int index) {
        store.setValue(key, qint64(index));
    });
}
