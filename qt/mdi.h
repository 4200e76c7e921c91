#pragma once

class QMdiArea;

namespace ui {
class Form;
}

namespace qtui {

class FormWidget;

// Builds the widget of `form` inside a new sub-window of `area`. The sub-window takes the
// form's rectangle, caption, visibility and window state; its close button and its minimize
// and maximize buttons ask the form, and activating it makes the form the application's
// active form. It is deleted when the form is destroyed.
FormWidget* AddToMdiArea(QMdiArea& area, ui::Form& form);

}  // namespace qtui
