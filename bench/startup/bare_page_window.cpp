// The yardstick of the start-up benchmark: one GTK window with one web view
// that shows the program's own page from its embedded table, with the
// settings and environment every view of the program gets, and nothing else
// of the program (no managers, no capture, no tray, no cloud, no companion).
// What the program uses beyond this is its own share.
//
// The page's bridge calls go unanswered, so the page stays at what it draws
// before its first answers; it has loaded its scripts, styles and fonts.
// Prints "painted main N" once the fonts are ready and two frames have drawn,
// as the program's probe does.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <string>

#include "manifest/app_context.h"
#include "platform/linux/gtk/scheme_reply.h"
#include "platform/linux/gtk/web_engine_footprint.h"
#include "platform/page_bridge/scheme_responses.h"

namespace {

using namespace larkpin;

struct Bare {
  manifest::AppContext context;
  WebKitWebView* view = nullptr;
  bool painted = false;
};

void on_app_scheme(WebKitURISchemeRequest* request, gpointer data) {
  auto* bare = static_cast<Bare*>(data);
  const char* path = webkit_uri_scheme_request_get_path(request);
  gtk::finish_scheme_request(request, page_bridge::serve_app_path(*bare->context.assets, bare->context.config.security, path ? path : ""));
}

void on_painted(GObject* view, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (error) {
    std::fprintf(stderr, "the paint check failed: %s\n", error->message);
    g_error_free(error);
  }
  std::printf("painted main %d\n", value ? jsc_value_to_int32(value) : -1);
  std::fflush(stdout);
  if (value) g_object_unref(value);
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* bare = static_cast<Bare*>(data);
  if (event != WEBKIT_LOAD_FINISHED || bare->painted) return;
  bare->painted = true;
  const char* body =
      "await document.fonts.ready; await new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r))); "
      "return document.getElementById('root') ? document.getElementById('root').childElementCount : -1;";
  webkit_web_view_call_async_javascript_function(view, body, -1, nullptr, nullptr, nullptr, nullptr, on_painted,
                                                 nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  gtk::prepare_web_engine_environment();
  gtk_init(&argc, &argv);
  auto context = manifest::build_app_context_on_large_stack(manifest::embedded_asset_table());
  if (!context) {
    std::fprintf(stderr, "no application context: %s\n", context.error().c_str());
    return 1;
  }
  Bare bare{std::move(*context)};
  const manifest::WindowSettings& main_window = bare.context.config.windows.front();

  WebKitWebContext* web_context = webkit_web_context_get_default();
  webkit_web_context_set_cache_model(web_context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  std::string scheme(page_bridge::kAppScheme);
  webkit_web_context_register_uri_scheme(web_context, scheme.c_str(), on_app_scheme, &bare, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());

  // The page posts to the bridge's channel; it exists here but nobody answers.
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler(content, "larkpin");
  WebKitSettings* settings = webkit_settings_new();
  gtk::apply_small_footprint_settings(settings);
  bare.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context, "user-content-manager",
                                           content, "settings", settings, nullptr));
  g_object_unref(settings);
  g_object_unref(content);
  g_signal_connect(bare.view, "load-changed", G_CALLBACK(on_load_changed), &bare);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), main_window.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), static_cast<int>(main_window.width),
                              static_cast<int>(main_window.height));
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(bare.view));
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  webkit_web_view_load_uri(bare.view, page_bridge::app_page_url(main_window.url).c_str());
  gtk_main();
  return 0;
}
