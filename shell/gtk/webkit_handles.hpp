// WebKit's own counted and boxed values, in the backend's ownership templates.
#pragma once

#include <webkit2/webkit2.h>

#include "gobject_ptr.hpp"

namespace shell::gtk {

using UserScriptPtr = Unique<WebKitUserScript, webkit_user_script_unref>;
using SecurityOriginPtr = Unique<WebKitSecurityOrigin, webkit_security_origin_unref>;
using ApplicationInfoPtr = Unique<WebKitApplicationInfo, webkit_application_info_unref>;
using ScriptMessageReplyPtr = Unique<WebKitScriptMessageReply, webkit_script_message_reply_unref>;
using UserStyleSheetPtr = Unique<WebKitUserStyleSheet, webkit_user_style_sheet_unref>;

}  // namespace shell::gtk
