// The web views: the two schemes they are served from, what they may navigate
// to, and the bridge's message channel of the main window's page.

#include <thread>

#include "base/thread_names.h"
#include "platform/linux/gtk/gtk_shell_impl.h"
#include "platform/linux/gtk/main_loop.h"
#include "platform/linux/gtk/scheme_reply.h"
#include "platform/linux/gtk/web_engine_footprint.h"
#include "platform/page_bridge/scheme_responses.h"

namespace larkpin::gtk {

namespace {

std::string_view view_uri(WebKitWebView* view) {
  const char* uri = view ? webkit_web_view_get_uri(view) : nullptr;
  return uri ? std::string_view(uri) : std::string_view();
}

void on_app_scheme(WebKitURISchemeRequest* request, gpointer data) {
  auto* impl = static_cast<GtkShell::Impl*>(data);
  const char* path = webkit_uri_scheme_request_get_path(request);
  finish_scheme_request(request, page_bridge::serve_app_path(*impl->context->assets, impl->context->config.security, path ? path : ""));
}

void on_asset_scheme(WebKitURISchemeRequest* request, gpointer data) {
  auto* impl = static_cast<GtkShell::Impl*>(data);
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  ShellWindow* main = impl->find("main");
  // Captured images are for the main window's own page only.
  if (!main || main->view != view || !page_bridge::is_app_page_url(view_uri(view))) {
    page_bridge::SchemeResponse refused;
    refused.status = 403;
    refused.media_type = "text/plain; charset=utf-8";
    finish_scheme_request(request, std::move(refused));
    return;
  }
  std::string uri = webkit_uri_scheme_request_get_uri(request);
  g_object_ref(request);
  // File reads stay off the main loop; only the answer comes back to it.
  std::thread([impl, request, uri = std::move(uri)] {
    name_current_thread(thread_names::kAssetReader);
    page_bridge::SchemeResponse response = page_bridge::serve_asset_uri(impl->files, uri, impl->context->config.security, impl->app_data_dir);
    post_to_main([request, response = std::move(response)]() mutable {
      finish_scheme_request(request, std::move(response));
      g_object_unref(request);
    });
  }).detach();
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (!uri || !page_bridge::is_app_page_url(uri)) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
  }
  return FALSE;
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

struct ViewContext {
  GtkShell::Impl* impl;
  std::uint64_t view_id;
};

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* ctx = static_cast<ViewContext*>(data);
  if (event != WEBKIT_LOAD_FINISHED || !ctx->impl->observer) return;
  if (ShellWindow* record = ctx->impl->find_view(ctx->view_id)) ctx->impl->observer->page_loaded(record->label);
}

void on_script_message_signal(WebKitUserContentManager* content, WebKitJavascriptResult* result, gpointer data) {
  auto* impl = static_cast<GtkShell::Impl*>(data);
  if (ShellWindow* record = impl->find_content(content)) impl->on_script_message(*record, result);
}

}  // namespace

void GtkShell::Impl::register_schemes() {
  web_context = webkit_web_context_get_default();
  // The pages come from memory and never change: the browser's caches would
  // only hold copies of what the table already holds.
  webkit_web_context_set_cache_model(web_context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  std::string app_scheme(page_bridge::kAppScheme), asset_scheme(page_bridge::kAssetScheme);
  webkit_web_context_register_uri_scheme(web_context, app_scheme.c_str(), on_app_scheme, this, nullptr);
  webkit_web_context_register_uri_scheme(web_context, asset_scheme.c_str(), on_asset_scheme, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
  // Module scripts and fonts are fetched in CORS mode; the page's own scheme
  // must allow that, and counts as secure like the HTTP origin it stands for.
  webkit_security_manager_register_uri_scheme_as_secure(security, app_scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, app_scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_secure(security, asset_scheme.c_str());
}

WebKitWebView* GtkShell::Impl::make_web_view(ShellWindow& record, bool transparent) {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  if (record.bridge) {
    g_signal_connect(content, "script-message-received::larkpin", G_CALLBACK(on_script_message_signal), this);
    webkit_user_content_manager_register_script_message_handler(content, page_bridge::kBridgeHandlerName);
  }
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
  webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, observer ? TRUE : FALSE);
  apply_small_footprint_settings(settings);
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context, "user-content-manager",
                                            content, "settings", settings, nullptr));
  g_object_unref(settings);
  record.content = content;
  if (transparent) {
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view, &clear);
  }
  auto* ctx = new ViewContext{this, record.view_id};
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(view, "create", G_CALLBACK(on_create), nullptr);
  g_signal_connect_data(view, "load-changed", G_CALLBACK(on_load_changed), ctx,
                        [](gpointer p, GClosure*) { delete static_cast<ViewContext*>(p); },
                        static_cast<GConnectFlags>(0));
  // The view holds the content manager from here on.
  g_object_unref(content);
  return view;
}

void GtkShell::Impl::deliver_script(std::uint64_t view_id, const std::string& script) {
  ShellWindow* record = find_view(view_id);
  if (!record) return;  // the window is gone; nobody waits for the answer
  if (observer) observer->page_answered(record->label, script);
  webkit_web_view_evaluate_javascript(record->view, script.data(), static_cast<gssize>(script.size()), nullptr,
                                      nullptr, nullptr, nullptr, nullptr);
}

void GtkShell::Impl::on_script_message(ShellWindow& record, WebKitJavascriptResult* result) {
  // Only the application's own pages talk to the program; a page that got
  // here from elsewhere is not answered at all.
  if (!page_bridge::is_app_page_url(view_uri(record.view))) return;
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!value || !jsc_value_is_string(value)) return;
  char* text = jsc_value_to_string(value);
  std::string message = text ? text : "";
  g_free(text);
  page_bridge::BridgeCaller caller{record.view_id, record.label, record.label};
  bridge->handle_message(caller, message);
}

}  // namespace larkpin::gtk
