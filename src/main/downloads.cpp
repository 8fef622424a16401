/*
 * Saves bytes sent by the interface as a new file in the Downloads folder and replies with the
 * path it got. save_download takes the raw body, decodes and cleans the requested name, and hands
 * both to save_into, which has create_free_file open the file, then writes and closes it. The
 * first step that fails ends the save, and its text becomes the command's error.
 */
#include "main/downloads.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fmt/format.h>
#include <fstream>

#include "platform/folders.hpp"

namespace tavlo::core {

std::string os_error(int err) { return fmt::format("{} (os error {})", std::strerror(err), err); }

std::expected<std::filesystem::path, std::string> downloads_folder() {
  auto dir = platform::downloads_dir();
  if (!dir) return std::unexpected(dir.error());
  // The known folder always exists on other systems; here it may not have been made yet.
  std::error_code ec;
  // A folder that is already there is no error: ec stays clear and the path is returned as usual.
  std::filesystem::create_directories(*dir, ec);
  if (ec) return std::unexpected(fmt::format("{}: {}", dir->string(), os_error(ec.value())));
  return *dir;
}

std::expected<FreeFile, std::string> create_free_file(const std::filesystem::path& folder, const std::string& name) {
  const auto [stem, extension] = split_extension(name);
  std::filesystem::path path = folder / name;
  for (std::uint64_t n = 1;; ++n) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) return FreeFile{base::UniqueFd(fd), path};
    // Only a taken name leads to another try, with n = 1, 2 and so on. Any other error, such as a
    // missing permission, would come back for each name and the loop would not end.
    if (errno != EEXIST) return std::unexpected(os_error(errno));
    path = folder / numbered_name(stem, extension, n);
  }
}

std::expected<std::filesystem::path, std::string> save_into(const std::filesystem::path& folder,
                                                            const std::string& name, const shell::Bytes& bytes) {
  auto file = create_free_file(folder, name);
  if (!file) return std::unexpected(file.error());
  if (auto w = base::write_all(file->fd.get(), bytes.data(), bytes.size()); !w) return std::unexpected(os_error(w.error().value()));
  // release gives up ownership first, so the destructor does not close the same number again. The
  // result is checked because some file systems report a failed write only at close.
  if (::close(file->fd.release()) != 0) return std::unexpected(os_error(errno));
  return file->path;
}

std::expected<std::string, std::string> save_download(cmd::Call& call) {
  auto body = cmd::raw_body(call.request);
  if (!body) return std::unexpected(body.error());
  // Decoding comes before cleaning, so an encoded "%2F" is already a slash when safe_download_name
  // sees the name.
  const std::string requested = cmd::percent_decode_lossy(cmd::header_text(call.request, "x-file-name"));
  auto folder = downloads_folder();
  if (!folder) return std::unexpected(folder.error());
  auto path = save_into(*folder, safe_download_name(requested), **body);
  if (!path) return std::unexpected(path.error());
  return cmd::utf8_lossy(path->string());
}

}  // namespace tavlo::core
