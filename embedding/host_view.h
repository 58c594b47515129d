#pragma once

#include <QObject>

namespace tarvo::embedding {

// The host's view, in which plug-ins place native content of their own (an embedded browser).
// The host sets it before it registers the plug-ins; plug-ins read it when they make such content.
// A widget on desktop platforms, held here as an object so that this layer needs no widgets.
void setHostView(QObject* view);
// The view the host set, or null when it set none or the view is gone.
QObject* hostView();

} // namespace tarvo::embedding
