#!/usr/bin/python3
# Two stations on one shared data root, for hours if need be: station A (this user, run as root)
# and station B (uid 65534, through setpriv) share the database folder DADOS and the exam store
# EXAMES; each has its own inbox. Every round both inboxes receive the same 16 exam folders (even
# slots a new key each round, odd slots the same key for three rounds running; every fourth with
# its recording). One station imports while the other removes patients ("Excluir Paciente") and
# exams ("Excluir Exame") chosen from the rows standing, then they swap; table writes are slowed
# by a random 0/1/3/5 ms each. After each round an independent reader (python3-dbfread) checks
# the tables and the store and names what it finds out of place: exam rows without their
# patient, duplicate keys, stretch rows without exam or file, store files and empty store folders
# without a row, notes left behind. The data of a round that found something new is copied under
# RUN/keep/rNNN.
#
#   two_stations.py BUILD RUN [ROUNDS [SECONDS [SEED]]]   run (defaults 80 rounds, 1200 s, seed 7)
#   two_stations.py --check RUN                           only check RUN's data root as it stands
#
# BUILD is a build folder (build/ci-release is the fast one); the stations are its
# tests/exchange/inbox_race_worker. RUN is a fresh folder (created; its root/ must not exist yet);
# it gets root/ (the data root), keep/, driver.log (every round's line) and detail.log (every
# removal step's line). Needs root (for the second uid) and python3-dbfread.
import collections
import json
import os
import random
import shutil
import subprocess
import sys
import threading
import time

try:
    from dbfread import DBF
except ImportError as e:
    print("python3-dbfread is missing: %s" % e, file=sys.stderr)
    sys.exit(3)

STATIONS = {'A': [], 'B': ['setpriv', '--reuid=65534', '--regid=65534', '--clear-groups']}
W = ROOT = KEEP = None
INBOX = {}
LOG = DETAIL = None
started = []


def place(run_dir):
    global ROOT, KEEP, INBOX
    ROOT = os.path.join(run_dir, 'root')
    KEEP = os.path.join(run_dir, 'keep')
    INBOX = {'A': ROOT + '/ENTRADA_A', 'B': ROOT + '/ENTRADA_B'}


def log(*a):
    line = ' '.join(str(x) for x in a)
    print(line, flush=True)
    if LOG:
        LOG.write(line + '\n')
        LOG.flush()


def umask0():
    os.umask(0)


def env():
    e = dict(os.environ)
    e['TALMO_ROOT'] = ROOT
    return e


def run(station, args, timeout=120):
    p = subprocess.Popen(STATIONS[station] + [W] + args, stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE, preexec_fn=umask0, env=env(), cwd='/tmp')
    started.append(p.pid)
    try:
        out, err = p.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        os.kill(p.pid, 9)
        out, err = p.communicate()
        return -9, out.decode(errors='replace'), err.decode(errors='replace')
    return p.returncode, out.decode(errors='replace'), err.decode(errors='replace')


def key(rnd, n):
    # even slots: a new key every round; odd slots: the same key for three rounds running
    gen = rnd if n % 2 == 0 else 100000 + rnd // 3
    return '2501%06d%02dEST1' % (gen, n)


def patient(n):
    return 'RECEBIDO %d' % n, '%02d/03/%d' % (n, 1940 + n)


def read(table):
    return list(DBF(ROOT + '/DADOS/%s.dbf' % table, encoding='cp1252',
                    ignore_missing_memofile=True, char_decode_errors='replace'))


def check():
    pac, exa, tre = read('Pacientes'), read('Exames'), read('Trechos')
    pids = {r['IDPACIENTE'] for r in pac}
    keys = collections.Counter(r['IDEXAME'] for r in exa)
    found = []
    for r in exa:
        if r['IDPACIENTE'] not in pids:
            found.append(('exam without patient', r['IDEXAME'], r['IDPACIENTE'], r['DIRGRAVA']))
    for k, c in keys.items():
        if c > 1:
            found.append(('duplicate exam key', k, c))
    pc = collections.Counter(r['IDPACIENTE'] for r in pac)
    for k, c in pc.items():
        if c > 1:
            found.append(('duplicate patient key', k, c))
    people = collections.Counter((r['NOME'], r['DATANASCIM']) for r in pac)
    for k, c in people.items():
        if c > 1:
            found.append(('two patient rows of one person', k[0], str(k[1]), c))
    for r in tre:
        if r['IDEXAME'] not in keys:
            found.append(('stretch row without exam', r['IDEXAME'], r['ARQUIVO']))
    named = {r['ARQUIVO'].replace('\\', '/').upper() for r in tre}
    for r in tre:
        if not os.path.exists(ROOT + '/EXAMES/' + r['ARQUIVO'].replace('\\', '/')):
            found.append(('stretch row without file', r['IDEXAME'], r['ARQUIVO']))
    owners = {}
    for r in exa:
        owners[r['IDEXAME'].ljust(20, '-').upper()] = r['IDEXAME']
        if r['DIRGRAVA']:
            owners[r['DIRGRAVA'].upper()] = r['IDEXAME']
    store = ROOT + '/EXAMES'
    for folder in sorted(os.listdir(store)):
        path = store + '/' + folder
        if not os.path.isdir(path):
            found.append(('store file outside folders', folder))
            continue
        files = sorted(os.listdir(path))
        owned = folder.upper() in owners
        if not files and not owned:
            found.append(('empty store folder without row', folder))
        for f in files:
            if f.upper().endswith('.TEP'):
                if (folder + '/' + f).upper() not in named:
                    found.append(('stretch file without row', folder, f,
                                  'exam row' if owned else 'no exam row'))
            elif not owned:
                found.append(('store file without exam row', folder, f))
            elif f.upper() in ('INCLUSAO.TXT',) or f.upper().startswith('REGIST'):
                found.append(('note left', folder, f))
    left = {s: sorted(os.listdir(INBOX[s])) if os.path.isdir(INBOX[s]) else [] for s in INBOX}
    return found, len(pac), len(exa), len(tre), left


def keep(rnd, found):
    dest = '%s/r%03d' % (KEEP, rnd)
    os.makedirs(dest, exist_ok=True)
    shutil.copytree(ROOT + '/DADOS', dest + '/DADOS', dirs_exist_ok=True)
    with open(dest + '/store_listing.txt', 'w') as f:
        subprocess.run(['ls', '-laR', ROOT + '/EXAMES', INBOX['A'], INBOX['B']], stdout=f)
    if os.path.isdir(ROOT + '/CONFIG'):
        shutil.copytree(ROOT + '/CONFIG', dest + '/CONFIG', dirs_exist_ok=True)
    with open(dest + '/found.json', 'w') as f:
        json.dump(found, f, indent=1, default=str)


def chain(station, steps, delay):
    """One station's round: steps is a list of ('import',) / ('remove', [step...])."""
    out = []
    for s in steps:
        if s[0] == 'import':
            rc, o, e = run(station, ['import', ROOT, INBOX[station], str(delay)])
        else:
            rc, o, e = run(station, ['removelinked', ROOT, str(delay)] + s[1])
        out.append((station, s, rc, o.strip(), e.strip()))
    return out


def one_round(rnd, totals, seen):
    t0 = time.time()
    exams = []
    for n in range(1, 17):
        name, birth = patient(n)
        exams.append('%s|%s|%s|%d' % (key(rnd, n), name, birth, 1 if n % 4 == 1 else 0))
    stretch = 'S%d.TEP' % (rnd % 4)
    for s in INBOX:
        rc, o, e = run(s, ['put', ROOT, INBOX[s], stretch] + exams)
        assert rc == 0, e
    # removals chosen from the rows standing now
    pac, exa = read('Pacientes'), read('Exames')
    plan = {}
    for s in INBOX:
        pids = [r['IDPACIENTE'] for r in pac]
        ekeys = [r['IDEXAME'] for r in exa]
        pick_p = random.sample(pids, min(len(pids), random.randint(2, 4)))
        pick_e = random.sample(ekeys, min(len(ekeys), random.randint(2, 4)))
        rem = ['patient:%d' % p for p in pick_p] + ['exam:%s' % k for k in pick_e]
        random.shuffle(rem)
        plan[s] = [('remove', rem)] if rem else []
    first = random.choice(['A', 'B'])
    other = 'B' if first == 'A' else 'A'
    steps = {first: [('import',)] + plan[first], other: plan[other] + [('import',)]}
    delays = {s: random.choice([0, 1, 3, 5]) for s in INBOX}
    results = {}

    def go(s):
        if s == other:
            time.sleep(random.uniform(0, 0.3))
        results[s] = chain(s, steps[s], delays[s])
    th = [threading.Thread(target=go, args=(s,)) for s in INBOX]
    for t in th:
        t.start()
    for t in th:
        t.join()
    for s in INBOX:
        for st, step, rc, o, e in results[s]:
            if step[0] == 'import':
                totals['imports'] += 1
                if o.startswith('taken'):
                    parts = o.split()
                    totals['taken'] += int(parts[1])
                    totals['failed'] += int(parts[3])
                if rc != 0 or 'failed 0' not in o:
                    log('  round', rnd, st, 'import', rc, o, e[:300])
            else:
                if rc != 0:
                    log('  round', rnd, st, 'removal rc', rc, o[:300], e[:300])
                for line in o.splitlines():
                    DETAIL.write('%d %s %s\n' % (rnd, st, line[:400]))
                    what, _, rest = line.partition(' ')
                    kind = what.split(':')[0]
                    if kind not in ('patient', 'exam'):
                        log('  round', rnd, st, line[:300])  # a message's further line
                        continue
                    verdict = 'not removed' if rest.startswith('not removed') else rest.split(' ')[0]
                    totals[kind + ' ' + verdict] += 1
                    if rest not in ('removed', 'gone'):
                        log('  round', rnd, st, line[:300])
    found, np_, ne, nt, left = check()
    new = [f for f in found if f not in seen]
    seen.update(found)
    totals['rounds'] += 1
    log('round %d: %.1fs first %s delays %s; rows p%d e%d t%d; inbox left A%d B%d; '
        'anomalies %d (new %d)' % (rnd, time.time() - t0, first, delays, np_, ne, nt,
                                   len(left['A']), len(left['B']), len(found), len(new)))
    for f in new:
        log('  NEW', rnd, f)
    if new:
        keep(rnd, found)
    if rnd % 10 == 0:
        with open('/proc/loadavg') as f:
            log('  load', f.read().strip())


def main(argv):
    global W, LOG, DETAIL
    if len(argv) == 3 and argv[1] == '--check':
        place(os.path.abspath(argv[2]))
        found, np_, ne, nt, left = check()
        print('rows p%d e%d t%d; inbox left' % (np_, ne, nt), {k: len(v) for k, v in left.items()})
        for f in found:
            print(f)
        return 0
    if len(argv) < 3 or len(argv) > 6:
        print(__doc__ or 'usage: two_stations.py BUILD RUN [ROUNDS [SECONDS [SEED]]]'
              '\n       two_stations.py --check RUN', file=sys.stderr)
        return 2
    W = os.path.join(os.path.abspath(argv[1]), 'tests/exchange/inbox_race_worker')
    if not os.access(W, os.X_OK):
        print('no worker at %s (build its target inbox_race_worker)' % W, file=sys.stderr)
        return 2
    run_dir = os.path.abspath(argv[2])
    rounds = int(argv[3]) if len(argv) > 3 else 80
    deadline = time.time() + (float(argv[4]) if len(argv) > 4 else 1200)
    random.seed(int(argv[5]) if len(argv) > 5 else 7)
    place(run_dir)
    if os.path.exists(ROOT):
        print('%s already holds a data root; give a fresh run folder' % run_dir, file=sys.stderr)
        return 2
    os.makedirs(run_dir, exist_ok=True)
    os.chmod(run_dir, 0o777)
    os.umask(0)
    LOG = open(os.path.join(run_dir, 'driver.log'), 'a')
    DETAIL = open(os.path.join(run_dir, 'detail.log'), 'w', buffering=1)
    rc, o, e = run('A', ['setup', ROOT])
    if rc != 0:
        print('setup failed: %s' % e, file=sys.stderr)
        return 1
    for s in INBOX:
        os.makedirs(INBOX[s], exist_ok=True)
        os.chmod(INBOX[s], 0o777)
    subprocess.run(['chmod', '-R', 'a+rwX', ROOT])
    totals = collections.Counter()
    seen = set()
    for rnd in range(1, rounds + 1):
        if time.time() > deadline:
            log('deadline reached before round', rnd)
            break
        one_round(rnd, totals, seen)
    log('totals', dict(totals))
    log('anomalies', len(seen), dict(collections.Counter(f[0] for f in seen)))
    log('processes started', len(started))
    return 1 if seen else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
