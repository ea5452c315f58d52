#!/usr/bin/env bash
# Writes a nodelist of N nodes (default 30000) on standard output, shaped
# like a weekly list of the late 1990s: about a third in zone 1 with North
# American numbers in 170 area codes, the rest in three other zones with
# numbers of other countries; one node in four unpublished and reached over
# the internet, some with telnet; some down, on hold or private.
#   bench/make_nodelist.sh [N]
set -euo pipefail
awk -v n="${1:-30000}" 'BEGIN {
  ORS = "\r\n"
  print ";A FidoNet Nodelist for Friday, October 2, 2026 -- Day number 275 : 00000"
  zones = 4; per_zone[1] = int(n * 0.36); rest = n - per_zone[1]
  for (z = 2; z <= zones; z++) per_zone[z] = int(rest / 3)
  per_zone[zones] += rest - 3 * int(rest / 3)
  for (z = 1; z <= zones; z++) {
    printf "Zone,%d,Zone_%d_Coordinator,Somewhere,Zed_Coordinator,-Unpublished-,300,CM,INA:z%d.example.org,IBN\r\n", z, z, z
    net = 0
    for (i = 1; i < per_zone[z]; i++) {
      if (i % 40 == 1) { net++; printf "Host,%d,Net_%d_Host,City_%d,Hal_Host,-Unpublished-,300,INA:net%d.example.org,IBN\r\n", 100 + net, net, net, net; i++ }
      kw = ""
      r = i % 23
      if (r == 3) kw = "Down"; else if (r == 7) kw = "Hold"; else if (r == 11) kw = "Pvt"; else if (r == 13) kw = "Hub"
      if (kw == "Pvt" || i % 4 == 0) phone = "-Unpublished-"
      else if (z == 1) phone = sprintf("1-%d-555-%04d", 201 + (i % 170) * 4, i % 10000)
      else phone = sprintf("%d-%d-555%04d", 30 + z * 7, 20 + i % 50, i % 10000)
      flags = "CM,XA,V34"
      if (i % 3 == 0) flags = flags sprintf(",INA:node%d-%d.example.org,ITN", z, i)
      else if (i % 3 == 1) flags = flags sprintf(",INA:node%d-%d.example.org,IBN,IFC", z, i)
      if (i % 17 == 0) flags = flags sprintf(",ITN:%d", 2300 + i % 50)
      printf "%s,%d,Board_%d_%d_of_the_Net,City_%d_ST,Sysop_%d_Name,%s,33600,%s\r\n", kw, i, z, i, i % 300, i, phone, flags
    }
  }
  printf "\032"
}'
