#!/bin/sh
# The example package's setup program.  It runs inside the temporary folder the
# installer unpacked, shows what it found there, "installs" the greeting into
# the user's own folder and ends; the installer then removes the folder.
set -eu
target="${XDG_DATA_HOME:-$HOME/.local/share}/hello-example"
echo "Hello from the example package."
echo "Running in: $(pwd)"
echo "Unpacked files:"
find . -type f | sort | sed 's/^/  /'
mkdir -p "$target"
cp greeting.txt "$target/greeting.txt"
cp docs/README.txt "$target/README.txt"
echo "Installed $(wc -l < greeting.txt) line(s) of greeting into $target"
