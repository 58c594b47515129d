#pragma once

#include "ui/app_field.h"

#include <QStringList>

class QCompleter;
class QStringListModel;

namespace tarvo::ui {

// A one-line field that offers suggestions under it: those that contain what was typed (ignoring
// case), in their given order; all of them while it is empty (on a click into the field or the
// Down key). Choosing one fills the field; any other text may still be typed.
class SuggestionField : public AppField {
    Q_OBJECT
public:
    SuggestionField(const QString& label, QStringList suggestions, QWidget* parent = nullptr);

    QCompleter* completer() const { return m_completer; }
    // What the list under the field offers for the text in it now.
    QStringList offered() const;
    // Opens the list for the text in the field.
    void showSuggestions();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QCompleter* m_completer;
    QStringListModel* m_model;
};

} // namespace tarvo::ui
