// The ways the content of a file is moved into its copy: a shared extent
// (FICLONE), an in-kernel copy (copy_file_range), a copy from file to file
// (sendfile), or a read and write loop; of a file with holes, only its data.

#ifndef BURNSTAGE_PLATFORM_LINUX_CONTENT_WAYS_H_
#define BURNSTAGE_PLATFORM_LINUX_CONTENT_WAYS_H_

#include <sys/stat.h>
#include <sys/types.h>

#include <algorithm>
#include <mutex>
#include <vector>

namespace burnstage {
namespace detail {

// What a folder pass has learnt of the ways to copy content into its
// target folder from each source device: whether the file systems answered
// that they cannot share extents (FICLONE) or copy in the kernel
// (copy_file_range) between the two. Only an answer about the pair of file
// systems is kept, never one about a single file, so a way that works is
// never given up. The copies of several threads share it.
class ContentWays {
 public:
  bool MayClone(dev_t source) const { return !Holds(clone_refused_, source); }
  bool MayCopyInKernel(dev_t source) const { return !Holds(kernel_copy_refused_, source); }
  void CloneRefused(dev_t source) { Add(&clone_refused_, source); }
  void KernelCopyRefused(dev_t source) { Add(&kernel_copy_refused_, source); }

 private:
  bool Holds(const std::vector<dev_t>& devices, dev_t device) const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return std::find(devices.begin(), devices.end(), device) != devices.end();
  }
  void Add(std::vector<dev_t>* devices, dev_t device) {
    const std::lock_guard<std::mutex> lock(mutex_);
    devices->push_back(device);
  }

  mutable std::mutex mutex_;
  std::vector<dev_t> clone_refused_;
  std::vector<dev_t> kernel_copy_refused_;
};

// Copies the content of `in`, whose status is `source`, to the empty file
// `out` the fastest way the file systems allow: a shared extent, an
// in-kernel copy, a copy from file to file (sendfile), or a read and write
// loop. Of a source with holes only the data is copied, extent by extent
// (SEEK_DATA, SEEK_HOLE), and the copy is given its size at the end, so
// that a file system that keeps holes keeps them in the copy too and one
// that keeps none fills them with zeros. Returns false with errno set on
// failure.
bool CopyContent(int in, const struct stat& source, int out, ContentWays& ways);

}  // namespace detail
}  // namespace burnstage

#endif  // BURNSTAGE_PLATFORM_LINUX_CONTENT_WAYS_H_
