#!/usr/bin/perl
# Lists an .ntx index as XBase::Index reads it, in its order: one line per
# entry, the key (a number when TYPE is N, D, I or F; else the key's bytes
# in hex), a blank, the record number. Usage: ntx_dump.pl FILE TYPE.
# Exit status 3 when XBase::Index is missing.
use strict;
use warnings;
eval { require XBase::Index; 1 } or exit 3;
my ($file, $type) = @ARGV;
my $index = XBase::Index->new($file, type => $type) or die XBase::Index->errstr;
$index->prepare_select;
my $numeric = $type =~ /^[NDIF]$/;
while (my ($key, $recno) = $index->fetch) {
  print $numeric ? $key : unpack("H*", $key), " $recno\n";
}
