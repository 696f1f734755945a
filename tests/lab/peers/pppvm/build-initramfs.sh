#!/usr/bin/env bash
# Builds the initramfs of the PPP access-concentrator machine from installed
# Debian packages: busybox-static, pppd, pppoe-server and the kernel's PPP and
# virtio-net modules. Usage: build-initramfs.sh KERNEL_RELEASE OUT_DIR
# Writes OUT_DIR/initramfs.cpio and OUT_DIR/stamp; an unchanged stamp (same
# inputs, same files) keeps the archive that is there.
set -euo pipefail
kver=$1
out=$2
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$out"

bins=(/bin/busybox /usr/sbin/pppd /usr/sbin/pppoe-server /usr/sbin/pppoe)
mods=(pppoe ppp_async virtio_net virtio_pci)
moddir=/lib/modules/$kver

# Everything the archive is made of, in order, so that the stamp changes with any of it.
module_files() {
  for m in "${mods[@]}"; do
    modprobe -S "$kver" --show-depends "$m" | awk '$1 == "insmod" { print $2 }'
  done | awk '!seen[$0]++'
}
libs_of() {
  ldd "$@" 2>/dev/null | awk '/=>/ { print $3 } /^\s*\/lib/ { print $1 }' | grep '^/' | sort -u
}
mapfile -t modfiles < <(module_files)
mapfile -t libfiles < <(libs_of /usr/sbin/pppd /usr/sbin/pppoe-server /usr/sbin/pppoe)
plugin_dir=$(dirname "$(ls /usr/lib/pppd/*/pppoe.so | head -n 1)")

inputs=("$0" "$here/init" "${bins[@]}" "${modfiles[@]}" "${libfiles[@]}")
stamp=$( { echo "$kver"; for f in "${inputs[@]}"; do stat -L -c '%n %s %Y' "$f"; done; } | sha256sum | cut -d' ' -f1)
if [ -f "$out/initramfs.cpio" ] && [ "$(cat "$out/stamp" 2>/dev/null)" = "$stamp" ]; then
  echo "initramfs up to date"
  exit 0
fi

root=$(mktemp -d "$out/root.XXXXXX")
trap 'rm -rf "$root"' EXIT
mkdir -p "$root"/{bin,sbin,dev,proc,sys,tmp,etc/ppp,var/run,var/log,run,lib/modules}
cp "$here/init" "$root/init"
chmod 755 "$root/init"
cp /bin/busybox "$root/bin/busybox"
for f in /usr/sbin/pppd /usr/sbin/pppoe-server /usr/sbin/pppoe; do
  mkdir -p "$root$(dirname "$f")"
  cp "$f" "$root$f"
done
for f in "${libfiles[@]}"; do
  mkdir -p "$root$(dirname "$f")"
  cp -L "$f" "$root$f"
done
# pppd finds its plugins and the loader its libraries at the same paths as here.
mkdir -p "$root$plugin_dir"
for f in "${modfiles[@]}"; do
  cp "$f" "$root/lib/modules/"
  echo "/lib/modules/$(basename "$f")" >> "$root/lib/modules/order"
done
if [ -e /lib64/ld-linux-x86-64.so.2 ]; then
  mkdir -p "$root/lib64"
  cp -L /lib64/ld-linux-x86-64.so.2 "$root/lib64/"
fi
echo 'root:x:0:0:root:/:/bin/sh' > "$root/etc/passwd"
echo 'root:x:0:' > "$root/etc/group"
(cd "$root" && find . -print0 | LC_ALL=C sort -z | cpio --null -o -H newc --quiet > "$out/initramfs.cpio.new")
mv "$out/initramfs.cpio.new" "$out/initramfs.cpio"
echo "$stamp" > "$out/stamp"
echo "initramfs built: $(du -h "$out/initramfs.cpio" | cut -f1)"
