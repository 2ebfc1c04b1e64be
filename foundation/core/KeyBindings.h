#pragma once

#include <QHash>
#include <QString>
#include <functional>

class AppContext;

// Keyboard shortcuts of the work forms (c_key_bindings): a key code (the
// Windows virtual-key numbers the back office uses) and a form name lead to
// the name of a handler of that form.
class KeyBindings
{
public:
    using Handlers = QHash<QString, std::function<void()>>;

    explicit KeyBindings(AppContext& ctx);

    // Fills the default set when the table has no rows.
    void fill_defaults_if_empty();
    // Replaces whatever is bound by the default set.
    bool apply_defaults();

    // Looks (form, key) up and calls the named handler of `handlers`; false
    // when nothing is bound. In the sales interface (4) "btn_backClick" is ignored.
    bool dispatch_key_binding(const QString& form, int key_code, const Handlers& handlers, int current_interface);

    // The virtual-key number of a Qt key, 0 when it has none here.
    static int virtual_key(int qt_key);

private:
    AppContext& ctx_;
};
