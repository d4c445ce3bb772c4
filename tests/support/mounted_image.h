// A file system of its own for one test (POSIX, as root): an image file,
// attached to a loop device and mounted below a fresh temporary directory.
// Whatever happens to the test, the object's end unmounts it, detaches the
// device and removes the image.
#pragma once

#include <string>

#ifndef _WIN32
enum ImageKind { IMAGE_EXT4, IMAGE_EXFAT };

class MountedImage {
 public:
  MountedImage(ImageKind eKind, int iMegabytes);
  ~MountedImage();
  MountedImage(const MountedImage&) = delete;
  MountedImage& operator=(const MountedImage&) = delete;

  // Empty when the image is mounted; else why it could not be, for a skip message.
  const std::string& why() const { return why_; }
  const std::string& dir() const { return mount_dir_; }  // the mount point, absolute
  // False when the command failed; why() then says why.
  bool Unmount();
  bool Mount();
  // Mounted again read-only, as a read-only medium is.
  bool RemountReadOnly();

 private:
  bool Run(const std::string& command);
  ImageKind kind_;
  std::string work_dir_;  // holds the image and the mount point
  std::string image_;
  std::string mount_dir_;
  std::string device_;  // the loop device, once attached
  bool mounted_ = false;
  std::string why_;
};
#endif
