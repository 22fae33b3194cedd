# Writes the benchmark's tree of mixed files (about 200 MiB) into argv[1], the same
# every time: text-like files of many sizes, incompressible blocks, and binary data
# with repeats, as an installation folder holds. argv[2] (optional) scales every part
# (0.25: about 50 MiB).
import os, random, sys
root = sys.argv[1]
scale = float(sys.argv[2]) if len(sys.argv) > 2 else 1.0
rnd = random.Random(18)
words = [''.join(rnd.choice('abcdefghijklmnopqrstuvwxyzçãé') for _ in range(rnd.randint(2, 11))) for _ in range(5000)]
total = 0
def put(rel, data):
    global total
    p = os.path.join(root, rel)
    os.makedirs(os.path.dirname(p), exist_ok=True)
    with open(p, 'wb') as f:
        f.write(data)
    total += len(data)
# About 110 MiB of text in 1500 files from 1 KiB to 600 KiB.
i = 0
while total < int((110 << 20) * scale):
    n = int(rnd.paretovariate(1.2) * 2048) % (600 << 10) + 1024
    text = ' '.join(rnd.choices(words, k=n // 6 + 1)).encode()[:n]
    put('texto/d%02d/arquivo%04d.txt' % (i % 37, i), text)
    i += 1
# 50 MiB incompressible in 5 files.
for j in range(5):
    put('dados/bloco%d.bin' % j, rnd.randbytes(int((10 << 20) * scale)))
# About 40 MiB of binary with repeats (code-like), 80 files.
for j in range(max(1, int(80 * scale))):
    chunk = rnd.randbytes(4096)
    put('bin/lib%02d.so' % j, b''.join(chunk[rnd.randrange(2048):] + rnd.randbytes(512) for _ in range(140)))
print(total)
