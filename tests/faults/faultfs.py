#!/usr/bin/python3
"""A file system for the fault tests: it passes every call through to a backing folder,
except the faults it is told to make, which real system calls of the programs then meet.

    faultfs.py BACKING MOUNT [--write N:CODE] [--every-write CODE] [--short-write N]
                             [--read N:CODE] [--create CODE] [--rename CODE]
                             [--flush CODE] [--slow-read SECONDS]
                             [--slow-open SECONDS] [--slow-write SECONDS]

--write N:CODE     the N-th write (counted from 1, over all files) fails with errno CODE
--every-write CODE every write from the N-th on fails (with --write) or every write at all
--short-write N    the N-th write takes only half of its bytes
--read N:CODE      the N-th read fails with errno CODE
--create CODE      creating a file fails with errno CODE
--rename CODE      renaming a file fails with errno CODE
--flush CODE       closing a file that was written fails with errno CODE (a late write)
--slow-read SECONDS every read answers only after SECONDS, as a slow network would, unless
                   the reader is interrupted by a signal meanwhile: that read then fails
                   with EINTR at once, as an interruptible network file system's does
--slow-open SECONDS opening an existing file answers only after SECONDS, as an automount or
                   a network would, unless interrupted by a signal (then EINTR at once)
--slow-write SECONDS every write takes SECONDS, as a slow device's does, and is never cut
                   short by a signal

CODE is a name such as EIO, ENOSPC, EDQUOT, EFBIG, EINTR. Files are opened with direct
I/O, so each read and write of a program is one call here. Runs in the foreground until
unmounted."""

import argparse
import ctypes
import errno
import os
import sys
import threading
import time

import fusepy
from fusepy import FUSE, FuseOSError, Operations

# Whether the request being served was interrupted by a signal to its reader (the kernel's
# interrupt request, which another of the file system's threads takes).
fusepy._libfuse.fuse_interrupted.restype = ctypes.c_int


class FaultFS(Operations):
    def __init__(self, backing, faults):
        self.backing = backing
        self.faults = faults
        self.writes = 0
        self.reads = 0
        self.counting = threading.Lock()

    def real(self, path):
        return os.path.join(self.backing, path.lstrip("/"))

    # Names.
    def getattr(self, path, fh=None):
        st = os.lstat(self.real(path))
        keys = ("st_mode", "st_nlink", "st_uid", "st_gid", "st_size", "st_atime", "st_mtime",
                "st_ctime")
        return {k: getattr(st, k) for k in keys}

    def readdir(self, path, fh):
        return [".", ".."] + os.listdir(self.real(path))

    def access(self, path, mode):
        if not os.access(self.real(path), mode):
            raise FuseOSError(errno.EACCES)

    def mkdir(self, path, mode):
        os.mkdir(self.real(path), mode)

    def unlink(self, path):
        os.unlink(self.real(path))

    def rename(self, old, new):
        if self.faults.rename:
            raise FuseOSError(self.faults.rename)
        os.rename(self.real(old), self.real(new))

    def chmod(self, path, mode):
        os.chmod(self.real(path), mode)

    def chown(self, path, uid, gid):
        os.chown(self.real(path), uid, gid)

    def utimens(self, path, times=None):
        os.utime(self.real(path), times)

    def statfs(self, path):
        st = os.statvfs(self.real(path))
        keys = ("f_bavail", "f_bfree", "f_blocks", "f_bsize", "f_favail", "f_ffree", "f_files",
                "f_flag", "f_frsize", "f_namemax")
        return {k: getattr(st, k) for k in keys}

    # Files.
    def open(self, path, flags):
        if self.faults.slow_open:
            self.wait(self.faults.slow_open, True)
        return os.open(self.real(path), flags & ~os.O_APPEND)

    def create(self, path, mode, fi=None):
        if self.faults.create:
            raise FuseOSError(self.faults.create)
        return os.open(self.real(path), os.O_WRONLY | os.O_CREAT, mode)

    def wait(self, seconds, interruptible):
        """Answers after `seconds`; an interrupted request fails with EINTR at once."""
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            if interruptible and fusepy._libfuse.fuse_interrupted():
                raise FuseOSError(errno.EINTR)
            time.sleep(0.005)

    def read(self, path, size, offset, fh):
        with self.counting:
            self.reads += 1
            n = self.reads
        if self.faults.read and n == self.faults.read[0]:
            raise FuseOSError(self.faults.read[1])
        if self.faults.slow_read:
            self.wait(self.faults.slow_read, True)
        return os.pread(fh, size, offset)

    def write(self, path, data, offset, fh):
        with self.counting:
            self.writes += 1
            n = self.writes
        f = self.faults
        if f.write and n == f.write[0]:
            raise FuseOSError(f.write[1])
        if f.every_write and (not f.write or n >= f.write[0]):
            raise FuseOSError(f.every_write)
        if f.slow_write:
            self.wait(f.slow_write, False)
        if f.short_write and n == f.short_write:
            data = data[: len(data) // 2]
        return os.pwrite(fh, data, offset)

    def truncate(self, path, length, fh=None):
        if fh is not None:
            os.ftruncate(fh, length)
        else:
            os.truncate(self.real(path), length)

    def flush(self, path, fh):
        if self.faults.flush and os.fstat(fh).st_size > 0:
            raise FuseOSError(self.faults.flush)
        return 0

    def fsync(self, path, datasync, fh):
        return 0

    def release(self, path, fh):
        os.close(fh)
        return 0


def code(name):
    value = getattr(errno, name, None)
    if not isinstance(value, int):
        raise argparse.ArgumentTypeError(f"no errno named {name}")
    return value


def numbered(text):
    n, _, name = text.partition(":")
    return int(n), code(name)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("backing")
    parser.add_argument("mount")
    parser.add_argument("--write", type=numbered)
    parser.add_argument("--every-write", type=code)
    parser.add_argument("--short-write", type=int)
    parser.add_argument("--read", type=numbered)
    parser.add_argument("--create", type=code)
    parser.add_argument("--rename", type=code)
    parser.add_argument("--flush", type=code)
    parser.add_argument("--slow-read", type=float)
    parser.add_argument("--slow-open", type=float)
    parser.add_argument("--slow-write", type=float)
    faults = parser.parse_args()
    # One thread counts the calls in order; a slow request needs a second to take the
    # interrupt, or to answer the rest meanwhile.
    slow = faults.slow_read or faults.slow_open or faults.slow_write
    FUSE(FaultFS(os.path.abspath(faults.backing), faults), faults.mount, foreground=True,
         nothreads=not slow, direct_io=True, default_permissions=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
