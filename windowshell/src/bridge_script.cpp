// The page-side bridge: injected at document start into the top frame of every web view.
//
// window.tarnwick
//   invoke(command, args) -> Promise        resolves with the JSON answer, rejects with a text
//   event.listen(name, handler) -> Promise<unlisten function>
//                                           handler({event, id, payload}) for every emit
//   event.unlisten(name, id) -> Promise
//   event.emit(name, payload) -> Promise    to every listener in every page
//   event.emitTo(label, name, payload)      to the pages of one web view
// Elements carrying the attribute data-tarnwick-drag-region move the window on a primary
// press and toggle its maximised state on a double click.
//
// Everything the bridge relies on is captured before any page script runs, so that page
// code that later replaces globals can neither read the call key nor redirect calls.
#include "bridge_protocol.h"

#include <string>

namespace ws::detail {

namespace {

constexpr std::string_view script_template = R"JS((function () {
  'use strict';
  if (window.top !== window) return;
  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers && handlers.tarnwick;
  if (!channel) return;
  const key = @KEY@;
  const apply = Reflect.apply;
  const post = channel.postMessage;
  const then = Promise.prototype.then;
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const NativePromise = Promise;
  const defineProperty = Object.defineProperty;
  const freeze = Object.freeze;
  const mapGet = Map.prototype.get, mapSet = Map.prototype.set, mapDelete = Map.prototype.delete;
  const hasAttribute = Element.prototype.hasAttribute;
  const addEventListener = EventTarget.prototype.addEventListener;
  const queue = window.setTimeout;
  const toText = String;

  function invoke(command, args) {
    let text;
    try {
      text = stringify({ cmd: toText(command), args: args === undefined ? {} : args });
    } catch (error) {
      return NativePromise.reject(toText(error));
    }
    return new NativePromise(function (resolve, reject) {
      let sent;
      try {
        sent = apply(post, channel, [key + text]);
      } catch (error) {
        reject(toText(error));
        return;
      }
      apply(then, sent, [function (reply) {
        const answer = toText(reply);
        if (answer[0] === '1') {
          try { resolve(parse(answer.slice(1))); } catch (error) { reject(toText(error)); }
        } else {
          reject(answer.slice(1));
        }
      }, function (error) {
        reject(error && error.message !== undefined ? toText(error.message) : toText(error));
      }]);
    });
  }

  const listeners = new Map();
  let nextListener = 1;

  function unlisten(event, id) {
    apply(mapDelete, listeners, [id]);
    return invoke('core:event|unlisten', { event: toText(event), eventId: id });
  }

  function listen(event, handler) {
    const name = toText(event);
    if (typeof handler !== 'function')
      return NativePromise.reject('the handler of an event listener must be a function');
    const id = nextListener++;
    apply(mapSet, listeners, [id, { event: name, handler: handler }]);
    return apply(then, invoke('core:event|listen', { event: name, handler: id }), [
      function () { return function () { return unlisten(name, id); }; },
      function (error) { apply(mapDelete, listeners, [id]); throw error; }]);
  }

  function emit(event, payload) {
    return invoke('core:event|emit', { event: toText(event), payload: payload === undefined ? null : payload });
  }

  function emitTo(target, event, payload) {
    return invoke('core:event|emit_to', { target: toText(target), event: toText(event),
                                          payload: payload === undefined ? null : payload });
  }

  // Answers how many of the listeners were this document's (the window holds an event that
  // no listener here heard until one listens).
  function dispatch(event, payloadText, ids) {
    let payload;
    try { payload = parse(payloadText); } catch (error) { payload = payloadText; }
    let heard = 0;
    for (let i = 0; i < ids.length; i++) {
      const entry = apply(mapGet, listeners, [ids[i]]);
      if (!entry || entry.event !== event) continue;
      heard++;
      try {
        entry.handler({ event: event, id: ids[i], payload: payload });
      } catch (error) {
        queue(function () { throw error; }, 0);
      }
    }
    return heard;
  }

  const api = {};
  defineProperty(api, 'invoke', { value: invoke, enumerable: true });
  defineProperty(api, 'event', { value: freeze({ listen: listen, unlisten: unlisten, emit: emit, emitTo: emitTo }), enumerable: true });
  defineProperty(window, 'tarnwick', { value: api, enumerable: true });
  defineProperty(window, '__tarnwick_dispatch', { value: dispatch });

  function isDragRegion(target) {
    return target instanceof Element && apply(hasAttribute, target, ['data-tarnwick-drag-region']);
  }
  const ignore = function () {};
  apply(addEventListener, window, ['mousedown', function (e) {
    if (e.button !== 0 || e.detail > 1 || !isDragRegion(e.target)) return;
    apply(then, invoke('core:window|start_dragging'), [ignore, ignore]);
  }, true]);
  apply(addEventListener, window, ['dblclick', function (e) {
    if (e.button !== 0 || !isDragRegion(e.target)) return;
    apply(then, invoke('core:window|internal_toggle_maximize'), [ignore, ignore]);
  }, true]);
})();
)JS";

} // namespace

std::string bridge_script(std::string_view call_key) {
    std::string script(script_template);
    const std::string marker = "@KEY@";
    script.replace(script.find(marker), marker.size(), js_string_literal(call_key));
    return script;
}

} // namespace ws::detail
