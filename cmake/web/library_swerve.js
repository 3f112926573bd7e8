// The page's own answers to what SDL asks of the browser (emcc --js-library: these take the place of
// emscripten's). The canvas's backing store is not the screen's pixels but what the page allows
// (page.js: capped, and lowered while frames run over their budget); SDL reads it again on a resize.
mergeInto(LibraryManager.library, {
  emscripten_get_device_pixel_ratio__sig: 'd',
  emscripten_get_device_pixel_ratio: function() {
    if (typeof Module['swervePixelRatio'] === 'function') return Module['swervePixelRatio']();
    return (typeof devicePixelRatio == 'number' && devicePixelRatio) || 1.0;
  },
});
