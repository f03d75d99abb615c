// The page side of the bridge, injected at document start into the main view's top frame.
// Calls go out as JSON text (so that no value the page passes can keep a call from
// settling) behind the run's bridge secret, and come back as an envelope {ok, value | error};
// events come in through the non-enumerable `__dispatch`, which only the shell calls.
//
// The secret lives only in this closure: no function the page can reach has it in its
// source, and everything it meets on its way out was taken before any page script ran, so
// nothing the page (or a frame of it) replaces later can see it.
#pragma once

#include <string>
#include <string_view>

#include "lib/json.h"

namespace qv::platform::gtk {

inline constexpr std::string_view kBridgeSecretSlot = "__QV_BRIDGE_SECRET__";

inline constexpr std::string_view kBridgeScriptTemplate = R"JS((() => {
  if (window.__QV_IPC__) return;
  const secret = __QV_BRIDGE_SECRET__;
  const messageHandlers = window.webkit && window.webkit.messageHandlers;
  const port = messageHandlers && messageHandlers.qvIpc;
  const post = port ? port.postMessage.bind(port) : null;
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const listeners = new Map();
  let nextListenerId = 1;

  function invoke(cmd, args) {
    if (!post) return Promise.reject('IPC is not available in this page');
    let message;
    try {
      message = stringify({ cmd, args: args === undefined ? {} : args });
    } catch (error) {
      return Promise.reject('invalid IPC message: ' + String(error && error.message ? error.message : error));
    }
    return post(secret + message).then((text) => {
      const envelope = parse(text);
      if (envelope.ok) return envelope.value;
      throw envelope.error;
    }, (error) => {
      throw String(error && error.message ? error.message : error);
    });
  }

  function listen(event, handler) {
    const id = nextListenerId++;
    let handlers = listeners.get(event);
    if (!handlers) listeners.set(event, (handlers = new Map()));
    handlers.set(id, handler);
    return Promise.resolve(() => {
      const current = listeners.get(event);
      if (!current) return;
      current.delete(id);
      if (current.size === 0) listeners.delete(event);
    });
  }

  function convertFileSrc(path) {
    return 'qv-asset://localhost/' + encodeURIComponent(path);
  }

  function dispatch(event, payload) {
    const handlers = listeners.get(event);
    if (!handlers) return;
    for (const handler of Array.from(handlers.values())) {
      try {
        handler({ event, payload });
      } catch (error) {
        console.error(error);
      }
    }
  }

  const api = { invoke, listen, convertFileSrc };
  Object.defineProperty(api, '__dispatch', { value: dispatch });
  Object.defineProperty(window, '__QV_IPC__', { value: Object.freeze(api), enumerable: true });
})();)JS";

// The bridge script of a run, holding `secret` as a string literal.
inline std::string bridge_script(std::string_view secret) {
  std::string script(kBridgeScriptTemplate);
  script.replace(script.find(kBridgeSecretSlot), kBridgeSecretSlot.size(), Json(std::string(secret)).dump());
  return script;
}

}  // namespace qv::platform::gtk
