// Runs before the game starts (emcc --pre-js). In a browser: the player's data folder lives in
// IndexedDB and is read back before main(); the tab's visibility reaches the game; sound starts on the
// first touch, click or key, as browsers require. In node: nothing of that, the plain in-memory files.
(function () {
  var inBrowser = typeof window === 'object' && typeof document === 'object';
  Module.preRun = Module.preRun || [];
  if (!inBrowser) {
    // node: the host's files under /host, for what a run is told to write (--record /host/tmp/x).
    Module.preRun.push(function () {
      if (typeof NODEFS === 'undefined') return;
      FS.mkdir('/host');
      FS.mount(NODEFS, { root: '/' }, '/host');
    });
    return;
  }
  // The data folder the game picks: ~/.local/share/swerve, with emscripten's HOME.
  var saves = '/home/web_user/.local/share/swerve';
  Module.preRun.push(function () {
    FS.mkdirTree(saves);
    FS.mount(IDBFS, {}, saves);
    Module.swerveSavesMounted = true;
    addRunDependency('swerve-saves');
    FS.syncfs(true, function (err) {
      if (err) console.error('swerve: the saves could not be read from the browser storage: ' + err);
      removeRunDependency('swerve-saves');
    });
  });
  document.addEventListener('visibilitychange', function () {
    if (Module.calledRun) Module._swerve_web_visibility(document.hidden ? 1 : 0);
  });
  // The page's last moments: whatever was committed goes to the storage.
  window.addEventListener('pagehide', function () {
    if (Module.swerveSavesMounted) FS.syncfs(false, function () {});
  });
  var resume = function () {
    var sdl = Module.SDL2;
    if (sdl && sdl.audioContext && sdl.audioContext.state === 'suspended') sdl.audioContext.resume();
  };
  ['touchstart', 'touchend', 'mousedown', 'keydown', 'pointerdown'].forEach(function (type) {
    window.addEventListener(type, resume, true);
  });
  // The test hook: the game's values ({state, score, best, coins}), once the game runs.
  window.swerveState = function () {
    if (!Module.calledRun || !Module._swerve_web_ready()) return null;
    return JSON.parse(UTF8ToString(Module._swerve_web_state()));
  };
  window.swerveSynced = 0;
  Module.swerveSynced = function (ok) { if (ok) window.swerveSynced++; };
})();
