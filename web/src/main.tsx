import "./styles/index.css";
import { chooseBridge } from "./bridge/chooseBridge";
import { platform } from "./platform/platform";
import { startPage } from "./entry/startPage";

startPage({
  doc: document,
  search: window.location.search,
  platform,
  connectHost: () =>
    chooseBridge({
      globalTarget: window,
      origin: window.location.origin,
      hash: window.location.hash,
      fetch: window.fetch.bind(window),
      setTimeout: (callback, ms) => window.setTimeout(callback, ms),
    }),
});
