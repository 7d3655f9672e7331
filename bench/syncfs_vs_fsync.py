#!/usr/bin/env python3
# How a batch of small outputs is best made durable: one syncfs of the file
# system, or writeback started on each output and then an fsync of each.
# 512 anonymous (O_TMPFILE) outputs of 4 KiB, six alternating rounds.
#
#   bench/syncfs_vs_fsync.py DIR
import os, time, sys, ctypes
libc = ctypes.CDLL(None, use_errno=True)
SYNC_FILE_RANGE_WRITE = 2
d = sys.argv[1]
def batch():
    fds = []
    for i in range(512):
        fd = os.open(d, os.O_WRONLY | os.O_TMPFILE, 0o600)
        os.write(fd, os.urandom(4096))
        fds.append(fd)
    return fds
res = {'syncfs': [], 'fsync-each': []}
for r in range(6):
    for how in ('syncfs', 'fsync-each') if r % 2 == 0 else ('fsync-each', 'syncfs'):
        fds = batch()
        t = time.time()
        if how == 'syncfs':
            os.syncfs(fds[0]) if hasattr(os, 'syncfs') else libc.syncfs(fds[0])
        else:
            for fd in fds:
                libc.sync_file_range(fd, ctypes.c_longlong(0), ctypes.c_longlong(0), SYNC_FILE_RANGE_WRITE)
            for fd in fds:
                os.fsync(fd)
        res[how].append(time.time() - t)
        for fd in fds:
            os.close(fd)
for k, v in res.items():
    v.sort()
    print('%-10s median %.1f ms (%s)' % (k, 1000 * v[len(v) // 2], ' '.join('%.1f' % (1000 * x) for x in v)))
