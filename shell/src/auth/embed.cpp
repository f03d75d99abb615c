/*
 * Shows the web app in a child web view of the main window and keeps its page on the web app's
 * origin. The commands at the end pack their work into jobs that dispatch_embed_job runs on the
 * main thread while the caller waits. A show of an existing child only moves it, perhaps sends it
 * to a path by script, and makes it visible. A show without a child first trades the access token
 * for a one-time code, builds the handoff address from it and creates the view there. The handler
 * installed at creation then judges later navigations by origin.
 */
#include "auth/embed.h"

#include <optional>
#include <utility>

#include "auth/backend_reply.h"
#include "auth/embed_dispatch.h"
#include "auth/session.h"
#include "auth/url_text.h"
#include "lib/invoke.h"

namespace qv {
namespace {

// In the order of EmbedRect's members: the index of a key is also the index of its value, so the
// object and the array form fill the same fields.
constexpr std::string_view kRectKeys[] = {"x", "y", "width", "height"};

// Integers count as numbers and come out as double; a string such as "10" is refused, not
// converted.
Result<double, std::string> read_number(const Json& value) {
  if (!value.is_number()) return fail(invalid_type_message(value, "f64"));
  return value.get<double>();
}

AppError webview_failure(const std::string& text) { return app_error_auth_failed("임베드 webview 조작 실패: " + text); }

platform::ChildViewRect child_rect(const EmbedRect& rect) { return {rect.x, rect.y, rect.width, rect.height}; }

// Position first, then size, as two platform calls: the first failure ends the step.
Result<void> place_child(platform::Platform& platform, const EmbedRect& rect) {
  // Nothing is rolled back: if the size call fails, the position has already been set and only the
  // error is returned.
  if (auto error = platform.set_child_view_position(kEmbedLabel, rect.x, rect.y)) return fail(webview_failure(*error));
  if (auto error = platform.set_child_view_size(kEmbedLabel, rect.width, rect.height)) {
    return fail(webview_failure(*error));
  }
  return {};
}

}  // namespace

// {"x":0,"y":40,"width":800,"height":600} and [0,40,800,600] give the same rectangle. Ranges are
// not checked here, so zero and negative sizes pass through to the platform calls.
Result<EmbedRect, std::string> read_embed_rect(const Json& value) {
  double fields[4] = {};
  if (value.is_object()) {
    for (std::size_t i = 0; i < 4; ++i) {
      auto it = value.find(kRectKeys[i]);
      // Keys are tried in table order and the first problem ends the reading: {"x":1,"height":2}
      // reports `y`, though `width` is missing too.
      if (it == value.end()) return fail("missing field `" + std::string(kRectKeys[i]) + "`");
      auto number = read_number(*it);
      if (!number) return fail(std::move(number).error());
      fields[i] = *number;
    }
  } else if (value.is_array()) {
    if (value.size() != 4) {
      return fail("invalid length " + std::to_string(value.size()) + ", expected struct EmbedRect with 4 elements");
    }
    for (std::size_t i = 0; i < 4; ++i) {
      auto number = read_number(value[i]);
      if (!number) return fail(std::move(number).error());
      fields[i] = *number;
    }
  } else {
    return fail(invalid_type_message(value, "struct EmbedRect"));
  }
  return EmbedRect{fields[0], fields[1], fields[2], fields[3]};
}

Result<WebHandoffResponse, std::string> read_web_handoff_response(const Json& value) {
  // Points into `value`, not to a copy. Both forms only locate the element, so the string test
  // after them serves the two alike.
  const Json* code = nullptr;
  if (value.is_object()) {
    auto it = value.find("handoffCode");
    if (it == value.end()) return fail(std::string("missing field `handoffCode`"));
    code = &*it;
  } else if (value.is_array()) {
    if (value.size() != 1) {
      return fail("invalid length " + std::to_string(value.size()) +
                  ", expected struct WebHandoffResponse with 1 element");
    }
    code = &value[0];
  } else {
    return fail(invalid_type_message(value, "struct WebHandoffResponse"));
  }
  if (!code->is_string()) return fail(invalid_type_message(*code, "a string"));
  return WebHandoffResponse{code->get<std::string>()};
}

Result<void> check_internal_path(std::string_view path) {
  // Browsers read "//host" and "/\host" as the address of another host, so the second character
  // decides. "/" passes by its length alone, "/content/new" by its second character, and an empty
  // path fails before front() is called.
  const bool accepted = !path.empty() && path.front() == '/' &&
                        (path.size() == 1 || (path[1] != '/' && path[1] != '\\'));
  if (!accepted) return fail(app_error_auth_failed("유효하지 않은 내부 경로: " + std::string(path)));
  return {};
}

Result<std::string> build_embed_navigate_script(std::string_view path) {
  if (auto checked = check_internal_path(path); !checked) return fail(std::move(checked).error());
  std::string encoded;
  try {
    // The JSON text is a quoted and escaped literal, so a quote in the path cannot end the string
    // in the script: /a"b becomes "/a\"b". Text that cannot be serialised, such as broken UTF-8,
    // throws and becomes an AppError.
    encoded = Json(std::string(path)).dump();
  } catch (const std::exception& error) {
    return fail(app_error_auth_failed("임베드 경로 직렬화 실패: " + json_reader_text(error)));
  }
  return "(function(){var p=" + encoded +
         ";if(typeof window.__qvEmbedNavigate===\"function\"){window.__qvEmbedNavigate(p);}"
         "else{window.location.assign(p);}})();";
}

// The path is not checked here; content_embed_show does that before it asks for a code. Trailing
// slashes are dropped first, so a base ending in "//" still gives a single slash before "handoff".
Result<std::string> build_handoff_url(std::string_view web_app_url, std::string_view handoff_code,
                                      std::string_view path) {
  while (!web_app_url.empty() && web_app_url.back() == '/') web_app_url.remove_suffix(1);
  auto url = Url::parse(std::string(web_app_url) + "/handoff");
  if (!url) return fail(app_error_auth_failed("web_app_url 파싱 실패: " + url.error()));
  // Appended to the serialisation as text: the library would re-case the escapes.
  std::string text = url->serialize();
  // The fragment is set aside and put back at the end, because parameters written after "#" would
  // belong to the fragment and not reach the server.
  std::string fragment;
  if (const auto hash = text.find('#'); hash != std::string::npos) {
    fragment = text.substr(hash);
    text.resize(hash);
  }
  // Chooses the separator: no query yet gets "?", "?a=1" gets "&", and a text already ending in
  // "?" or "&" gets nothing.
  if (text.find('?') == std::string::npos) {
    text += '?';
  } else if (text.back() != '?' && text.back() != '&') {
    text += '&';
  }
  text += "code=" + form_urlencode(handoff_code) + "&next=" + form_urlencode(path) + "&display=embed";
  return text + fragment;
}

namespace {

// The origin of an http(s) address; nothing for another scheme or an address that cannot be read.
std::optional<UrlOrigin> web_origin_of(std::string_view url) {
  // The scheme is tested before the origin because a blob address can share the web app's origin;
  // it must not pass here as a page of the web app.
  const std::string scheme = url_scheme_of(url);
  if (scheme != "http" && scheme != "https") return std::nullopt;
  auto parsed = Url::parse(url);
  if (!parsed) return std::nullopt;
  return parsed->origin();
}

}  // namespace

bool is_embed_internal_url(std::string_view url, const Url& web_app_url) {
  if (url == "about:blank") return true;
  const auto base_origin = web_app_url.origin();
  if (!base_origin) return false;  // an opaque origin matches nothing
  const auto origin = web_origin_of(url);
  return origin && *origin == *base_origin;
}

platform::ChildNavigationVerdict embed_on_navigation(App& app, const Url& web_app_url,
                                                     const platform::ChildNavigation& navigation) {
  using Verdict = platform::ChildNavigationVerdict;
  const std::string& url = navigation.url;
  // Tested before the user gesture, so a click on one of the web app's own links stays in the
  // child and does not open the system browser.
  if (is_embed_internal_url(url, web_app_url)) return Verdict::allow;
  // Has to come before the scheme tests, which would refuse it for not being http or https.
  if (url == "about:srcdoc") return Verdict::frame_only;
  const std::string scheme = url_scheme_of(url);
  // substr(5) drops "blob:" and the rest goes through the same test as a page address. A blob of
  // another site is refused even in a frame.
  if (scheme == "blob") {
    // A blob's origin is that of the URL after "blob:": only the web app's own are its content.
    return is_embed_internal_url(std::string_view(url).substr(5), web_app_url) ? Verdict::frame_only
                                                                               : Verdict::refuse;
  }
  if (scheme != "http" && scheme != "https") return Verdict::refuse;
  // Another site: a frame of the page may show it; the page itself goes there only in the
  // system browser, and only when the user asked.
  if (!navigation.user_gesture) return Verdict::frame_only;
  // An address that cannot be read names no site to show the user: the click opens nothing.
  if (!web_origin_of(url)) return Verdict::refuse;
  (void)app.platform().open_url(url);  // a browser that cannot be opened changes nothing here
  return Verdict::opened_outside;
}

// Looks for the child again, since the caller looked from another thread before this job was
// queued. If a child has appeared meanwhile, `create` is ignored and the existing view is used.
Result<void> embed_show_on_main(App& app, const EmbedShowParams& params) {
  auto& platform = app.platform();
  if (platform.has_child_view(kEmbedLabel)) {
    // Placement and script come before the show call, so a hidden child does not become visible at
    // its old place first. Any failure on the way leaves the show call unmade.
    if (auto placed = place_child(platform, params.rect); !placed) return placed;
    if (params.navigate_script) {
      if (auto error = platform.evaluate_in_child_view(kEmbedLabel, *params.navigate_script)) {
        return fail(webview_failure(*error));
      }
    }
    if (auto error = platform.show_child_view(kEmbedLabel)) return fail(webview_failure(*error));
    return {};
  }
  // Reached when the child was there as content_embed_show looked but is gone by now: such a job
  // carries no handoff address to create one from.
  if (!params.create) return fail(app_error_auth_failed("임베드 최초 생성에 핸드오프 URL이 필요합니다"));
  if (!platform.has_window(kMainWindowLabel)) return fail(app_error_auth_failed("메인 창을 찾지 못했습니다"));
  // The handler outlives this call and `params`, so the base address is copied into it. `app` is
  // held by reference and must outlive the child view.
  auto handler = [&app, base = params.create->web_app_url](const platform::ChildNavigation& navigation) {
    return embed_on_navigation(app, base, navigation);
  };
  if (auto error = platform.add_child_view(kMainWindowLabel, kEmbedLabel, params.create->handoff_url.serialize(),
                                           std::move(handler), child_rect(params.rect))) {
    return fail(webview_failure(*error));
  }
  return {};
}

// Without a child this is a success and the rectangle is not remembered; a later show brings its
// own.
Result<void> embed_set_bounds_on_main(App& app, const EmbedRect& rect) {
  auto& platform = app.platform();
  if (!platform.has_child_view(kEmbedLabel)) return {};
  return place_child(platform, rect);
}

// The view is hidden, not closed, so the next show finds it and needs neither a token nor a new
// code.
Result<void> embed_hide_on_main(App& app) {
  auto& platform = app.platform();
  if (!platform.has_child_view(kEmbedLabel)) return {};
  if (auto error = platform.hide_child_view(kEmbedLabel)) return fail(webview_failure(*error));
  return {};
}

namespace {

// Where a new child starts: the handoff page for the backend's one-time code.
Result<EmbedCreate> creation_from_handoff(const Json& reply, const std::string& web_app_base, const std::string& target) {
  // Every step has its own error text, which tells a bad backend reply from a bad configured
  // address.
  auto handoff = read_web_handoff_response(reply);
  if (!handoff) return fail(app_error_auth_failed("핸드오프 코드 파싱 실패: " + handoff.error()));
  auto handoff_text = build_handoff_url(web_app_base, handoff->handoff_code, target);
  if (!handoff_text) return fail(std::move(handoff_text).error());
  auto handoff_url = Url::parse(*handoff_text);
  if (!handoff_url) return fail(app_error_auth_failed("핸드오프 URL 파싱 실패: " + handoff_url.error()));
  // Kept beside the handoff address because the navigation handler compares origins with the
  // configured web app.
  auto web_app_url = Url::parse(web_app_base);
  if (!web_app_url) return fail(app_error_auth_failed("web_app_url 파싱 실패: " + web_app_url.error()));
  return EmbedCreate{std::move(handoff_url).value(), std::move(web_app_url).value()};
}

}  // namespace

// `then` is called before the return for an existing child or an early failure, and from the
// backend's reply otherwise. In both cases `show` blocks until the main thread has answered, so
// neither this function nor that reply may run on the main thread.
void content_embed_show(App& app, const AuthState& state, const std::optional<std::string>& path, const EmbedRect& rect,
                        Then<Result<void>> then) {
  EmbedShowParams params;
  params.rect = rect;
  auto show = [&app](EmbedShowParams params) {
    return dispatch_embed_job(app, [params = std::move(params)](App& main_app) {
      return embed_show_on_main(main_app, params);
    });
  };
  if (app.platform().has_child_view(kEmbedLabel)) {
    // Present: a local job only; no token, no network.
    if (path) {
      auto script = build_embed_navigate_script(*path);
      if (!script) return then(fail(std::move(script).error()));
      params.navigate_script = std::move(script).value();
    }
    return then(show(std::move(params)));
  }

  std::string target = path.value_or(std::string(kEmbedDefaultPath));
  // Checked before the token and the request, so a bad path costs no network call and no one-time
  // code.
  if (auto checked = check_internal_path(target); !checked) return then(std::move(checked));
  auto token = current_access_token(state);
  if (!token) return then(fail(std::move(token).error()));

  HttpRequest request;
  request.method = "POST";
  request.url = state.config.backend_url + "/auth/web/authorize";
  request.headers.emplace_back("Authorization", "Bearer " + *token);
  request.headers.emplace_back("Content-Type", "application/json");
  request.body = "{}";
  // The reply arrives after this function has returned, so the callback owns copies of the base
  // address and the target and does not touch `state`.
  send_to_backend(state.client, std::move(request),
                  [params = std::move(params), show, web_app_base = state.config.web_app_url, target = std::move(target),
                   then = std::move(then)](Result<Json> reply) mutable {
                    if (!reply) return then(fail(std::move(reply).error()));
                    auto created = creation_from_handoff(*reply, web_app_base, target);
                    if (!created) return then(fail(std::move(created).error()));
                    // Set only on this branch, while the script is set only on the other, so a job
                    // never carries both.
                    params.create = std::move(created).value();
                    then(show(std::move(params)));
                  });
}

Result<void> content_embed_set_bounds(App& app, const EmbedRect& rect) {
  // The rectangle is captured by value, so the job does not depend on the caller's reference.
  return dispatch_embed_job(app, [rect](App& main_app) { return embed_set_bounds_on_main(main_app, rect); });
}

Result<void> content_embed_hide(App& app) {
  return dispatch_embed_job(app, [](App& main_app) { return embed_hide_on_main(main_app); });
}

}  // namespace qv
