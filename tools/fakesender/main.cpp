// A stand-in for the e-mail sender programs "vornac.exe" and "vornap.exe" between two stations
// on one machine: started (under either name) with the argument "rw", it moves every package of
// its station's outbox into the peer station's inbox and writes the receipt "<folder>.CFM" into
// its own station's inbox, as if the peer had confirmed it.
//   TALMO_ROOT        the station's data root (outbox "SAIDA", inbox "ENTRADA")
//   TALMO_PEER_INBOX  the peer station's inbox
// Packages are ExamFolderName plus ".ZIP" or ".EMG" (any letter case), regular files only; each
// reaches the peer under a temporary name first and gets its own name by one rename, so the
// peer's import never takes half a package. Exit status 0, or 1 with the reason on stderr.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace fsys = std::filesystem;

namespace {

bool isPackage(const fsys::directory_entry &entry)
{
    if (!entry.is_regular_file() || entry.is_symlink())
        return false;
    std::string ext = entry.path().extension().string();
    for (char &c : ext)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return ext == ".ZIP" || ext == ".EMG";
}

int fail(const std::string &what, const std::error_code &ec)
{
    std::fprintf(stderr, "fakesender: %s: %s\n", what.c_str(), ec.message().c_str());
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2 || std::string(argv[1]) != "rw") {
        std::fprintf(stderr, "usage: %s rw\n", argc > 0 ? argv[0] : "fakesender");
        return 2;
    }
    const char *root = std::getenv("TALMO_ROOT");
    const char *peer = std::getenv("TALMO_PEER_INBOX");
    if (!root || !*root || !peer || !*peer) {
        std::fprintf(stderr, "fakesender: TALMO_ROOT and TALMO_PEER_INBOX must be set\n");
        return 2;
    }
    const fsys::path outbox = fsys::path(root) / "SAIDA";
    const fsys::path inbox = fsys::path(root) / "ENTRADA";
    const fsys::path peerInbox(peer);
    std::error_code ec;
    for (const auto &entry : fsys::directory_iterator(outbox, ec)) {
        if (!isPackage(entry))
            continue;
        const fsys::path name = entry.path().filename();
        const fsys::path partial = peerInbox / (name.string() + ".part");
        if (!fsys::copy_file(entry.path(), partial, fsys::copy_options::overwrite_existing, ec))
            return fail(partial.string(), ec);
        fsys::rename(partial, peerInbox / name, ec);
        if (ec)
            return fail((peerInbox / name).string(), ec);
        fsys::remove(entry.path(), ec);
        if (ec)
            return fail(entry.path().string(), ec);
        const fsys::path receipt = inbox / (name.stem().string() + ".CFM");
        if (std::FILE *f = std::fopen(receipt.c_str(), "wb"))
            std::fclose(f);
        else
            return fail(receipt.string(), std::make_error_code(std::errc::io_error));
    }
    if (ec)
        return fail(outbox.string(), ec);
    return 0;
}
