#!/bin/sh
# Builds the archive's release folder from the engine just built: the engine package and the audio pack
# (gzip tar), their minisign signatures made with a test key of this build, two small model files and
# release.json, from which the demo server serves the manifest with absolute addresses.
# Usage: make-release.sh VERSION ENGINE_BINARY OUTDIR
# The engine's sync between computers runs on Syncthing: Debian's `syncthing` on PATH, which this package
# does not carry. A package for a system without one would put the program beside the engine, named
# `syncthing`: the engine looks there first.
set -eu
version=$1 engine=$2 out=$3
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$out"
cd "$out"
# The test key: made once per build folder, never a key of the product.
if [ ! -f test-key.key ]; then
  minisign -G -W -f -p test-key.pub -s test-key.key >/dev/null
fi
rm -rf stage && mkdir -p stage/engine stage/audio
strip -o stage/engine/tavlo-archivio "$engine" 2>/dev/null || cp "$engine" stage/engine/tavlo-archivio
cp "$here/whisper-cli" stage/audio/whisper-cli
chmod 0755 stage/engine/tavlo-archivio stage/audio/whisper-cli
engine_pkg="tavlo-archivio-$version-linux-x86_64.tar.gz"
audio_pkg="tavlo-archivio-audio-$version-linux-x86_64.tar.gz"
tar -C stage/engine --owner=0 --group=0 -czf "$engine_pkg" tavlo-archivio
tar -C stage/audio --owner=0 --group=0 -czf "$audio_pkg" whisper-cli
rm -rf stage
printf 'search vocabulary of the test release\n' > search-vocab.bin
printf 'transcription model of the test release\n' > ggml-test.bin
printf 'chat model of the test release\n' > chat-test.gguf
# The signed (trusted) comment names the release's version: the application installs an engine package
# only under the version it was signed for.
for f in "$engine_pkg" "$audio_pkg"; do
  rm -f "$f.minisig"
  minisign -S -s test-key.key -m "$f" -x "$f.minisig" \
    -t "$(printf 'timestamp:%s\tfile:%s\tversion:%s' "$(date +%s)" "$f" "$version")" </dev/null >/dev/null
done
b64() { base64 -w0 "$1"; }
size() { stat -c %s "$1"; }
sha() { sha256sum "$1" | cut -d' ' -f1; }
model() { printf '{"file":"%s","url":"files/%s","sha256":"%s","size":%s}' "$1" "$1" "$(sha "$1")" "$(size "$1")"; }
package() { printf '{"url":"files/%s","signature":"%s","size":%s}' "$1" "$(b64 "$1.minisig")" "$(size "$1")"; }
cat > release.json.tmp <<JSON
{"version":"$version",
 "packages":{"linux-x86_64":$(package "$engine_pkg")},
 "models":[$(model search-vocab.bin)],
 "audio":{"packages":{"linux-x86_64":$(package "$audio_pkg")},"model":$(model ggml-test.bin)},
 "local":{"model":$(model chat-test.gguf),"minRamGb":1}}
JSON
mv release.json.tmp release.json
base64 -w0 test-key.pub > test-key.pub.b64
