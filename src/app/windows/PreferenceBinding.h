#pragma once

#include <QLatin1String>
#include <QString>

class PreferenceStore;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLineEdit;
class QSpinBox;

// Ties a settings control to its preference key in both directions: an edit
// is stored at once (there is no OK button to wait for), and a change made
// elsewhere (scripting, an import, a revert) shows in the control. The
// control's own signals are the only writers, so showing a stored value never
// writes it back.
class PreferenceBinding
{
public:
    PreferenceBinding() = delete;

    static void bind(QLineEdit *field, PreferenceStore &store, const QString &key);
    static void bind(QCheckBox *box, PreferenceStore &store, const QString &key);
    static void bind(QSpinBox *box, PreferenceStore &store, const QString &key);
    static void bind(QDoubleSpinBox *box, PreferenceStore &store, const QString &key);
    // The combo box's index is the stored integer (a tag).
    static void bindIndex(QComboBox *box, PreferenceStore &store, const QString &key);
};
