// The page side of the bridge, injected at document start into the main view's top frame.
// Calls go out as JSON text (so that no value the page passes can keep a call from
// settling) and come back as an envelope {ok, value | error}; events come in through
// the non-enumerable `__dispatch`, which only the shell calls.
#pragma once

namespace qv::platform::gtk {

inline constexpr const char* kBridgeScript = R"JS((() => {
  if (window.__QV_IPC__) return;
  const port = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.qvIpc;
  const listeners = new Map();
  let nextListenerId = 1;

  function invoke(cmd, args) {
    if (!port) return Promise.reject('IPC is not available in this page');
    let message;
    try {
      message = JSON.stringify({ cmd, args: args === undefined ? {} : args });
    } catch (error) {
      return Promise.reject('invalid IPC message: ' + String(error && error.message ? error.message : error));
    }
    return port.postMessage(message).then((text) => {
      const envelope = JSON.parse(text);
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

}  // namespace qv::platform::gtk
