#!/usr/bin/python3
# The browser build's files, made after emcc has linked the game (cmake/web.cmake runs this):
#   site.py fonts OUT_DIR SOURCE_ROOT FONT...   the fonts cut down to the characters the game can draw
#   site.py site  OUT_DIR --node DIR --art DIR --web DIR --icon SVG --licenses DIR --packager TOOL
# The site is what a static host serves: index.html (never cached), sw.js (the offline copy, versioned
# by the build id), manifest.webmanifest and icons, and under assets/ every file named by its content's
# hash (cached for ever: a new build has new names, so an old index.js never meets a new index.wasm).
# The art comes as one package per scale; the page fetches the one the screen needs. Each file that
# compresses is written beside itself as .gz and .br, for a host that serves them as they are.
import gzip
import hashlib
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

SCRIPT_LIMIT = 16 * 1024 * 1024  # no file we read is larger


def read(path, mode='rb'):
    if os.path.getsize(path) > SCRIPT_LIMIT:
        sys.exit(f'site.py: {path} is larger than {SCRIPT_LIMIT} bytes')
    with open(path, mode) as f:
        return f.read()


# ---- fonts
# Every character the game can draw: printable ASCII and Latin-1 (names, numbers), Latin Extended-A
# (names), general punctuation, and whatever the scenes and the code spell beyond that. The icon font
# keeps only the icons the scenes and the code name.
TEXT_RANGES = [(0x20, 0x7E), (0xA0, 0xFF), (0x100, 0x17F), (0x2010, 0x2027), (0x2030, 0x203A), (0x2190, 0x2193),
               (0x2212, 0x2212), (0x2713, 0x2713), (0x2022, 0x2022), (0xFFFD, 0xFFFD)]


def used_characters(root):
    chars = set()
    escape = re.compile(r'\\u([0-9a-fA-F]{4})')
    for top, exts in (('data', ('.json',)), ('src', ('.cpp', '.h'))):
        for d, _, files in os.walk(os.path.join(root, top)):
            for n in files:
                if not n.endswith(exts):
                    continue
                text = read(os.path.join(d, n)).decode('utf-8', 'replace')
                chars.update(ord(c) for c in text if ord(c) > 0x7E)
                chars.update(int(m, 16) for m in escape.findall(text))
    return chars


def fonts(out, root, paths):
    used = used_characters(root)
    icons = sorted(c for c in used if 0xE000 <= c <= 0xF8FF)
    text = set(c for c in used if not 0xE000 <= c <= 0xF8FF and c >= 0x20)
    for lo, hi in TEXT_RANGES:
        text.update(range(lo, hi + 1))
    for path in paths:
        rel = os.path.relpath(path, '/usr/share/fonts')
        dst = os.path.join(out, rel)
        os.makedirs(os.path.dirname(dst), exist_ok=True)
        keep = icons if 'MaterialIcons' in path else sorted(text)
        codes = ','.join('%04X' % c for c in keep)
        subprocess.run(['/usr/bin/python3', '-m', 'fontTools.subset', path, '--unicodes=' + codes,
                        '--output-file=' + dst, '--notdef-outline', '--name-IDs=*', '--layout-features=*',
                        '--drop-tables+=FFTM'], check=True)
        print(f'site.py: {rel}: {os.path.getsize(path)} -> {os.path.getsize(dst)} bytes, {len(keep)} characters')


# ---- the site
def digest(data):
    return hashlib.sha256(data).hexdigest()[:12]


def hashed(src, site, name):
    """Copies src into site/assets as NAME with its hash before the extension; the URL."""
    data = read(src)
    stem, ext = os.path.splitext(name)
    url = f'assets/{stem}.{digest(data)}{ext}'
    with open(os.path.join(site, url), 'wb') as f:
        f.write(data)
    return url, len(data)


def art_packages(art, packager, tmp):
    """One package per scale: for each picture, its PNG at that scale (or its largest below, for a large one)."""
    scales = set()
    pictures = []
    for d, _, files in os.walk(art):
        for n in files:
            if n.endswith('.svg.json'):
                meta = json.loads(read(os.path.join(d, n)))
                pictures.append((os.path.join(d, n[:-5]), meta))
                scales.update(meta.get('scales', []))
    out = {}
    for s in sorted(scales):
        stage = os.path.join(tmp, f'art{s}')
        for svg, meta in pictures:
            have = [x for x in meta.get('scales', []) if x <= s]
            if not have:
                continue
            pick = max(have)
            suffixes = ['.black.png', '.white.png'] if meta.get('paint') else ['.png']
            for suf in suffixes:
                src = f'{svg}@{pick}{suf}'
                dst = os.path.join(stage, os.path.relpath(src, art))
                os.makedirs(os.path.dirname(dst), exist_ok=True)
                shutil.copyfile(src, dst)
        data, js = os.path.join(tmp, f'art{s}.data'), os.path.join(tmp, f'art{s}.js')
        # The package's files under the paths the game reads: /data/art/... (its name, art1.data, is what
        # the page's locateFile maps).
        r = subprocess.run([packager, f'art{s}.data', '--preload', f'{stage}@/data/art', f'--js-output=art{s}.js', '--no-node'],
                           cwd=tmp, capture_output=True, text=True)
        if r.returncode:
            sys.exit(f'site.py: the art package at {s}x failed:\n{r.stdout}{r.stderr}')
        out[s] = (data, js)
    return out


def icons(svg, site):
    """The game's icon at the usual sizes; the maskable and Apple ones on the icon's own ground."""
    text = read(svg, 'r')
    inner = re.sub(r'^\s*<svg[^>]*>|</svg>\s*$', '', text.strip())
    ground = re.search(r'fill="(#[0-9a-fA-F]{6})"', text).group(1)
    full = ('<svg xmlns="http://www.w3.org/2000/svg" width="256" height="256" viewBox="0 0 256 256">'
            f'<rect width="256" height="256" fill="{ground}"/>'
            f'<g transform="translate(12.8 12.8) scale(0.9)">{inner}</g></svg>')
    os.makedirs(os.path.join(site, 'icons'), exist_ok=True)
    with tempfile.NamedTemporaryFile('w', suffix='.svg', delete=False) as f:
        f.write(full)
        full_svg = f.name
    made = []

    def draw(src, size, name):
        dst = os.path.join(site, 'icons', name)
        subprocess.run(['rsvg-convert', '-w', str(size), '-h', str(size), '-o', dst, src], check=True)
        made.append(f'icons/{name}')
        return dst

    for size in (48, 72, 96, 144, 192, 256, 384, 512):
        draw(svg, size, f'icon-{size}.png')
    draw(full_svg, 512, 'maskable-512.png')
    draw(full_svg, 192, 'maskable-192.png')
    draw(full_svg, 180, 'apple-touch-icon.png')
    # favicon.ico: 16, 32 and 48 px PNGs in one icon file.
    pngs = [read(draw(svg, s, f'favicon-{s}.png')) for s in (16, 32, 48)]
    head = bytearray(b'\0\0\1\0' + len(pngs).to_bytes(2, 'little'))
    offset = 6 + 16 * len(pngs)
    for s, png in zip((16, 32, 48), pngs):
        head += bytes([s, s, 0, 0]) + (1).to_bytes(2, 'little') + (32).to_bytes(2, 'little')
        head += len(png).to_bytes(4, 'little') + offset.to_bytes(4, 'little')
        offset += len(png)
    with open(os.path.join(site, 'favicon.ico'), 'wb') as f:
        f.write(bytes(head) + b''.join(pngs))
    os.unlink(full_svg)
    return made + ['favicon.ico'], ground


COMPRESS = ('.html', '.js', '.wasm', '.data', '.webmanifest', '.json', '.ico', '.copyright', '.txt', '')


def compress(site):
    """name.gz and name.br beside each file that compresses; the sizes."""
    sizes = {}
    for d, _, files in os.walk(site):
        for n in files:
            path = os.path.join(d, n)
            if n.endswith(('.gz', '.br')) or os.path.splitext(n)[1] not in COMPRESS:
                continue
            data = read(path)
            gz = gzip.compress(data, 9, mtime=0)
            subprocess.run(['brotli', '-q', '11', '-f', '-k', '-o', path + '.br', path], check=True)
            br = os.path.getsize(path + '.br')
            if br >= len(data):  # no smaller: the host sends the file itself
                os.unlink(path + '.br')
                br = len(data)
            if len(gz) < len(data):
                with open(path + '.gz', 'wb') as f:
                    f.write(gz)
            sizes[os.path.relpath(path, site)] = (len(data), min(len(gz), len(data)), br)
    return sizes


def site(args):
    out = args['out']
    if os.path.isdir(out):
        shutil.rmtree(out)
    os.makedirs(os.path.join(out, 'assets'))
    node, web = args['--node'], args['--web']
    files = {}
    with tempfile.TemporaryDirectory() as tmp:
        packages = art_packages(args['--art'], args['--packager'], tmp)
        files['index.js'], _ = hashed(os.path.join(node, 'index.js'), out, 'index.js')
        files['index.wasm'], wasm_size = hashed(os.path.join(node, 'index.wasm'), out, 'index.wasm')
        files['index.data'], data_size = hashed(os.path.join(node, 'index.data'), out, 'index.data')
        sizes = {'index.wasm': wasm_size, 'index.data': data_size}
        art = {}
        for s, (data, js) in packages.items():
            d_url, d_size = hashed(data, out, f'art{s}.data')
            j_url, _ = hashed(js, out, f'art{s}.js')
            files[f'art{s}.data'] = d_url
            art[s] = {'data': f'art{s}.data', 'js': j_url, 'size': d_size}
    icon_files, ground = icons(args['--icon'], out)
    shutil.copytree(args['--licenses'], os.path.join(out, 'licenses'))

    # The build id: every hashed name at once. The page, the offline copy and the figures name it.
    build = digest(json.dumps(files, sort_keys=True).encode())
    manifest = {
        'name': 'Swerve', 'short_name': 'Swerve', 'id': './', 'start_url': './', 'scope': './',
        'description': 'Swerve: an endless lane-driving game. Swipe to change lanes, dodge the traffic, collect coins.',
        'display': 'fullscreen', 'display_override': ['fullscreen', 'standalone'], 'orientation': 'portrait',
        'background_color': '#000000', 'theme_color': ground, 'categories': ['games'],
        'icons': [{'src': f'icons/icon-{s}.png', 'sizes': f'{s}x{s}', 'type': 'image/png', 'purpose': 'any'}
                  for s in (48, 72, 96, 144, 192, 256, 384, 512)] +
                 [{'src': f'icons/maskable-{s}.png', 'sizes': f'{s}x{s}', 'type': 'image/png', 'purpose': 'maskable'}
                  for s in (192, 512)],
    }
    with open(os.path.join(out, 'manifest.webmanifest'), 'w') as f:
        json.dump(manifest, f, indent=1)
    page = {'build': build, 'files': files, 'sizes': sizes, 'art': art}
    boot = read(os.path.join(web, 'boot.js'), 'r')
    html = read(os.path.join(web, 'index.html'), 'r')
    html = html.replace('{{{ BUILD }}}', json.dumps(page, separators=(',', ':'))).replace('{{{ BOOT }}}', boot)
    html = html.replace('{{{ THEME }}}', ground)
    with open(os.path.join(out, 'index.html'), 'w') as f:
        f.write(html)
    # The offline copy: the page, its code and the core data first; an art package once the page used it.
    core = ['./', 'manifest.webmanifest', files['index.js'], files['index.wasm'], files['index.data']] + icon_files
    sw = read(os.path.join(web, 'sw.js'), 'r').replace('{{{ BUILD }}}', build).replace('{{{ CORE }}}', json.dumps(core))
    with open(os.path.join(out, 'sw.js'), 'w') as f:
        f.write(sw)
    with open(os.path.join(out, '_headers'), 'w') as f:
        f.write(read(os.path.join(web, 'headers.txt'), 'r'))
    shutil.copyfile(os.path.join(web, 'robots.txt'), os.path.join(out, 'robots.txt'))
    sizes = compress(out)
    with open(os.path.join(out, 'build.json'), 'w') as f:
        json.dump({'build': build, 'files': files, 'sizes': {k: {'bytes': v[0], 'gzip': v[1], 'brotli': v[2]}
                                                            for k, v in sorted(sizes.items())}}, f, indent=1)
    total = sum(v[2] for k, v in sizes.items() if k.startswith('assets/') and 'art2' not in k and 'art3' not in k)
    print(f'site.py: build {build} in {out}; the page, its code, data and 1x art: {total} bytes as brotli')


def main(argv):
    if len(argv) >= 4 and argv[1] == 'fonts':
        fonts(argv[2], argv[3], argv[4:])
        return
    if len(argv) >= 3 and argv[1] == 'site':
        args = {'out': argv[2]}
        it = iter(argv[3:])
        for k in it:
            args[k] = next(it)
        for k in ('--node', '--art', '--web', '--icon', '--licenses', '--packager'):
            if k not in args:
                sys.exit(f'site.py: {k} is missing')
        site(args)
        return
    sys.exit(__doc__ or 'usage: site.py fonts OUT ROOT FONT... | site.py site OUT --node D --art D --web D --icon SVG --licenses D --packager TOOL')


if __name__ == '__main__':
    main(sys.argv)
