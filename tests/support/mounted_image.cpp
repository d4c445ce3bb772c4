// Images made and mounted with the system's own tools (mkfs, losetup,
// mount), which need root.

#include "support/mounted_image.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "support/temp_tree.h"

namespace {

// Builds a sized image, formats it, attaches it to a loop device and mounts it, mostly through
// shell commands. A step that fails leaves its reason in why_ and ends the constructor early;
// device_, mounted_ and work_dir_ then tell the destructor how much there is to undo. Unmount and
// Mount can be called in turn meanwhile, as the device stays attached.
std::string Quoted(const std::string& text) { return "'" + text + "'"; }

// Runs a shell command; its status, and what it printed in out.
int RunCommand(const std::string& command, std::string& out) {
  out.clear();
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return -1;
  char buf[512];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
  // Waits for the command to end and gives its status. The trimming that follows lets a printed
  // device name be used as a path.
  int status = pclose(pipe);
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  // A command ended by a signal has no exit status and counts as -1, a failure.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// True when path is a mount point: it lies on another device than its parent.
bool IsMountPoint(const std::string& path) {
  struct stat st, parent;
  return stat(path.c_str(), &st) == 0 && stat((path + "/..").c_str(), &parent) == 0 && st.st_dev != parent.st_dev;
}

}  // namespace

MountedImage::MountedImage(ImageKind eKind, int iMegabytes) : kind_(eKind) {
  if (geteuid() != 0) {
    why_ = "mounting a file system image needs root";
    return;
  }
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/yrma_image_XXXXXX";
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) {
    why_ = "mkdtemp failed";
    return;
  }
  work_dir_ = buf.data();
  image_ = work_dir_ + "/image";
  mount_dir_ = work_dir_ + "/mnt";
  int fd = open(image_.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  // ftruncate sets the size without writing data. The cast comes first so that the product is not
  // computed in int: 4096 megabytes are 4294967296 bytes, more than 32 bits hold.
  bool sized = fd >= 0 && ftruncate(fd, static_cast<off_t>(iMegabytes) * 1024 * 1024) == 0;
  if (fd >= 0) close(fd);
  if (!sized || mkdir(mount_dir_.c_str(), 0755) != 0) {
    why_ = "cannot make the image file in " + work_dir_;
    return;
  }
  const char* mkfs = kind_ == IMAGE_EXT4 ? "mkfs.ext4 -q -F " : "mkfs.exfat ";
  if (!Run(mkfs + Quoted(image_))) return;
  std::string device;
  // The output holds error text as well, so a zero status is not enough: it must also begin like a
  // device path.
  if (RunCommand("losetup -f --show " + Quoted(image_), device) != 0 || device.compare(0, 5, "/dev/") != 0) {
    why_ = "losetup: " + device;
    return;
  }
  device_ = device;
  Mount();
}

MountedImage::~MountedImage() {
  // Undone in reverse order: the mount goes before the device below it. A busy file system refuses
  // the plain umount, and -l then detaches it from the tree at once.
  if (mounted_ && !Unmount()) Run("umount -l " + Quoted(mount_dir_));
  if (!device_.empty()) Run("losetup -d " + Quoted(device_));
  // Never removes what a mount that could not be undone still shows.
  if (!work_dir_.empty() && !IsMountPoint(mount_dir_)) RemoveTree(work_dir_);
}

bool MountedImage::Run(const std::string& command) {
  std::string out;
  if (RunCommand(command, out) == 0) return true;
  why_ = command + ": " + (out.empty() ? "failed" : out);
  return false;
}

bool MountedImage::Mount() {
  // Without a device the constructor failed earlier, and its reason in why_ is left standing.
  if (device_.empty()) return false;
  const char* mount = kind_ == IMAGE_EXT4 ? "mount -t ext4 " : "mount.exfat-fuse ";
  if (!Run(mount + Quoted(device_) + " " + Quoted(mount_dir_))) return false;
  // A zero status is not taken as proof; the directory must really lie on another device before
  // mounted_ is set.
  if (!IsMountPoint(mount_dir_)) {
    why_ = "nothing was mounted on " + mount_dir_;
    return false;
  }
  mounted_ = true;
  why_.clear();
  return true;
}

bool MountedImage::Unmount() {
  if (!Run("umount " + Quoted(mount_dir_))) return false;
  mounted_ = false;
  return true;
}

bool MountedImage::RemountReadOnly() { return mounted_ && Run("mount -o remount,ro " + Quoted(mount_dir_)); }

#endif
