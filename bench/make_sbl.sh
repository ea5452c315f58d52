#!/usr/bin/env bash
# Writes a Synchronet BBS list of N boards (default 5000) on standard output,
# with the fields and the bookkeeping a real list carries: telnet, ssh and
# modem services, several sysops, descriptions, autoverify results.
#   bench/make_sbl.sh [N]
set -euo pipefail
awk -v n="${1:-5000}" 'BEGIN {
  print "["
  for (i = 1; i <= n; i++) {
    services = sprintf("{\"protocol\":\"telnet\",\"address\":\"bbs%d.example.org\",\"port\":%d,\"description\":\"main\"},", i, (i % 5 == 0 ? 2323 : 23))
    services = services sprintf("{\"protocol\":\"ssh\",\"address\":\"bbs%d.example.org\",\"port\":22}", i)
    if (i % 3 == 0) services = services sprintf(",{\"protocol\":\"modem\",\"address\":\"+1 %d-555-%04d\",\"min_rate\":300,\"max_rate\":33600}", 201 + (i % 170) * 4, i % 10000)
    if (i % 7 == 0) services = services sprintf(",{\"protocol\":\"modem\",\"address\":\"+44 20 5550 %04d\",\"max_rate\":9600}", i % 10000)
    failures = (i % 31 == 0) ? 5 : 0
    printf "{\"name\":\"Board %d Caf\\u00e9\",\"location\":\"City %d, ST\",", i, i % 300
    printf "\"sysop\":[{\"name\":\"Sysop %d\",\"email\":\"s%d@example.org\"},{\"name\":\"Cosysop %d\"}],", i, i, i
    printf "\"service\":[%s],\"software\":\"Synchronet\",", services
    printf "\"description\":[\"A board of the bench, number %d.\",\"Files, doors and message areas.\"],", i
    printf "\"terminal\":{\"nodes\":%d,\"types\":[\"ansi\",\"utf8\"]},\"first_online\":\"1994-01-%02d\",", 1 + i % 8, 1 + i % 28
    printf "\"entry\":{\"created\":{\"by\":\"Sysop %d\",\"on\":\"2020-01-01T00:00:00Z\"},", i
    printf "\"updated\":{\"by\":\"Sysop %d\",\"on\":\"2026-01-01T00:00:00Z\"},\"verified\":null,", i
    printf "\"autoverify\":{\"attempts\":%d,\"successes\":%d,", 20, 20 - failures
    printf "\"last_success\":{\"on\":\"2026-09-01T00:00:00Z\",\"result\":\"ok\"},"
    printf "\"last_failure\":{\"on\":\"%s\",\"result\":\"refused\"}}}}", (failures ? "2026-09-02T00:00:00Z" : "2026-08-01T00:00:00Z")
    print (i < n ? "," : "")
  }
  print "]"
}'
