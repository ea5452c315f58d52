#!/usr/bin/env bash
# Writes a bulletin of $1 boards (DOS line ends) to standard output: a short
# header, 100 boards to an area code, an international section at the end.
set -euo pipefail
boards=${1:?number of boards}
awk -v boards="$boards" 'BEGIN {
  srand(42);
  split("Silver Midnight Crystal Iron Lonely Rusty Blue Hidden Thunder Copper", first, " ");
  split("Lair Modem Byte Tavern Outpost Station Depot Archive Junction Castle", second, " ");
  split("PCBoard RBBS-PC Opus Wildcat! WWIV TBBS", soft, " ");
  split("1200 2400 9600 14.4", speed, " ");
  printf "                     BULLETIN BOARD DIRECTORY\r\n\r\n";
  printf "--------------------------------------------------------------------------\r\n";
  international = int(boards / 50);
  domestic = boards - international;
  for (i = 0; i < domestic; i++) {
    code = 201 + int(i / 100);
    printf "(%03d) 555-%04d  %-9s %-10s BBS     Anytown, ST       %-5s %s\r\n",
           code, i % 10000, first[1 + i % 10], second[1 + int(i / 10) % 10],
           speed[1 + i % 4], soft[1 + i % 6];
    printf "      Sysop: Pat Example   24 hrs   Board number %d of the directory\r\n", i;
  }
  printf "--------------------------------------------------------------------------\r\n";
  printf "*** International Numbers Follow ***\r\n";
  printf "  Dial your international prefix first.\r\n";
  for (i = 0; i < international - 1; i++) {
    printf "+44 20 5550 %04d  Overseas Board %-6d   London, UK        2400 PCBoard\r\n", i, i;
    printf "      Sysop: Sam Example   evenings   Board number %d abroad\r\n", i;
  }
}'
