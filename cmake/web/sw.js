// The offline copy of the game (site.py writes the build id and the core files in). Each build has a
// cache of its own: a new build installs beside the running one, and the page says an update is ready;
// it takes over when the player restarts from that notice (or the next time every tab is closed). Until
// then every file comes from the running build's cache, so a page never mixes two builds.
var BUILD = '{{{ BUILD }}}';
var CACHE = 'swerve-' + BUILD;
var CORE = {{{ CORE }}};
var scope = new URL(self.registration.scope);

self.addEventListener('install', function (e) {
  e.waitUntil(caches.open(CACHE).then(function (c) { return c.addAll(CORE); }));
});

self.addEventListener('activate', function (e) {
  e.waitUntil(caches.keys().then(function (keys) {
    return Promise.all(keys.filter(function (k) { return k.indexOf('swerve-') === 0 && k !== CACHE; })
                           .map(function (k) { return caches.delete(k); }));
  }).then(function () { return self.clients.claim(); }));
});

self.addEventListener('message', function (e) {
  var m = e.data || {};
  if (m.type === 'take-over') self.skipWaiting();
  // The files the page fetched before this worker ran (the art package its screen needs): kept too.
  if (m.type === 'keep' && Array.isArray(m.urls)) {
    var urls = m.urls.filter(function (u) { return new URL(u, scope).origin === scope.origin; });
    e.waitUntil(caches.open(CACHE).then(function (c) { return c.addAll(urls); }));
  }
  if (m.type === 'build' && e.source) e.source.postMessage({ type: 'build', build: BUILD });
});

self.addEventListener('fetch', function (e) {
  var req = e.request, url = new URL(req.url);
  if (req.method !== 'GET' || url.origin !== scope.origin) return;
  var page = req.mode === 'navigate' && (url.pathname === scope.pathname || url.pathname === scope.pathname + 'index.html');
  e.respondWith(caches.open(CACHE).then(function (c) {
    // The game's page (whatever its query) is this build's; other files are looked up as they are.
    return c.match(page ? './' : req, page ? { ignoreSearch: true } : undefined).then(function (hit) {
      if (hit) return hit;
      return fetch(req).then(function (res) {
        if (res.ok && url.pathname.indexOf(scope.pathname + 'assets/') === 0) c.put(req, res.clone());
        return res;
      });
    });
  }));
});
